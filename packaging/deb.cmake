# The Debian package, made by CPack from the install rules: `make deb`, or the
# "package" target, writes quelvo_<version>_<arch>.deb into the build
# directory. Its library dependencies come from the binaries (dpkg-shlibdeps);
# what the programs load without linking is the run-time list of
# scripts/install-deps.sh.
execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh --list runtime
  OUTPUT_VARIABLE runtime_packages OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ", " runtime_packages "${runtime_packages}")

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/description.txt description)
string(STRIP "${description}" description)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUELVO_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${description}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quelvo)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUELVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_packages}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
