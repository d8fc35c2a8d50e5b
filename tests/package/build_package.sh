#!/bin/sh
# Builds the Debian package from the tests' build, as `make deb` does, into
# OUT, and unpacks it there for the checks that read its files:
#   OUT/quelvo_<version>_<arch>.deb, OUT/root (the files), OUT/DEBIAN (control)
#   build_package.sh BUILD_DIR OUT
set -eu
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; echo "FAIL: cpack could not build the package" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
set -- "$out"/quelvo_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: no single quelvo_*.deb in $out" >&2; exit 1; }
dpkg-deb -x "$1" "$out/root"
dpkg-deb -e "$1" "$out/DEBIAN"
echo "built $(basename "$1")"
