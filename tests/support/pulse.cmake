# Test support for areas whose tests need Qt's event loop or a sound server.
# Include it from a tests/<area>/CMakeLists.txt:
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/pulse.cmake)
#
# It provides (once per build, whoever includes it first):
#   quelvo_test_support   library: quelvo::test::PulseServer (a private server
#                         of a test's own; PulseServerTest, the fixture of
#                         tests that each run one, in pulse_server_test.h),
#                         quelvo::test::waitUntil, and quelvo_test_command:
#                         quelvo::test::runCommand (command.h)
#   quelvo_test_qt_main   library: main() that creates a QCoreApplication and
#                         runs GoogleTest
#   CTest fixture "quelvo_pulse": a private PulseAudio server with one null
#                         sink, "test_sink" (48000 Hz, stereo), as default,
#                         started by the test support.pulse_server.start and
#                         stopped by support.pulse_server.stop (by PID)
# and sets, in the including directory:
#   QUELVO_PULSE_RUNDIR   where that server keeps its socket, PID and log
#   QUELVO_PULSE_ENV      its client environment, ready for the ENVIRONMENT
#                         property (PULSE_SERVER, XDG_RUNTIME_DIR,
#                         XDG_CONFIG_HOME, HOME)
# and defines
#   quelvo_use_pulse_server(TEST...)  gives existing tests the fixture, its
#                         environment, a RESOURCE_LOCK (tests on the server
#                         run one at a time, since they share its sinks) and
#                         the label "server"
#
# The environment is a list, which gtest_discover_tests cannot pass on; name
# the tests at configure time instead:
#
#   gtest_add_tests(TARGET my_tests TEST_PREFIX area. TEST_LIST my_list)
#   quelvo_use_pulse_server(${my_list})
#
# Tests that change the server (switch sinks, stop it) should rather start
# their own: a fixture derived from quelvo::test::PulseServerTest.

set(QUELVO_PULSE_RUNDIR ${PROJECT_BINARY_DIR}/pa)
# The run directories of the other shared sessions (sessions.cmake); short,
# since sockets live there.
set(QUELVO_PIPEWIRE_RUNDIR ${PROJECT_BINARY_DIR}/pw)
set(QUELVO_X_RUNDIR ${PROJECT_BINARY_DIR}/x)
set(QUELVO_WAYLAND_RUNDIR ${PROJECT_BINARY_DIR}/wl)
set(QUELVO_PULSE_ENV
  "PULSE_SERVER=unix:${QUELVO_PULSE_RUNDIR}/xdg/pulse.sock"
  "XDG_RUNTIME_DIR=${QUELVO_PULSE_RUNDIR}/xdg"
  "XDG_CONFIG_HOME=${QUELVO_PULSE_RUNDIR}/config"
  "HOME=${QUELVO_PULSE_RUNDIR}")

function(quelvo_use_pulse_server)
  set_tests_properties(${ARGN} PROPERTIES
    LABELS server
    FIXTURES_REQUIRED quelvo_pulse
    RESOURCE_LOCK quelvo_pulse
    ENVIRONMENT "${QUELVO_PULSE_ENV}")
endfunction()

if(NOT TARGET quelvo_test_support)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${PROJECT_BINARY_DIR}/tests/support)
endif()
