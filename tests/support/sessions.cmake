# Desktop sessions and sound servers shared by the tests of a build, as CTest
# fixtures. Include it from a tests/<area>/CMakeLists.txt:
#
#   include(${PROJECT_SOURCE_DIR}/tests/support/sessions.cmake)
#   quelvo_use_sessions(TESTS t1 t2 ... SESSIONS x pipewire)
#
# Sessions (fixture quelvo_NAME, run directory QUELVO_<NAME>_RUNDIR):
#   x         Xvfb + openbox + trayer (XEmbed tray) on a private D-Bus bus
#   wayland   headless sway + waybar (StatusNotifier tray) on a private bus
#   pipewire  pipewire + wireplumber + pipewire-pulse, null sink "test_sink"
# Each session script writes its client environment (export lines) to
# RUNDIR/env once it runs; a test gets the files of its sessions in
# QUELVO_SESSION_ENV (colon-separated, applied in order) and applies them
# itself (tests/support/session_env.h), since some values (the X display, the
# sway socket) are known only at run time. Tests on one session run one at a
# time (a RESOURCE_LOCK each): they share its windows, tray and sinks. They
# get the label "desktop".
# The PulseAudio server of pulse.cmake stays as it is.
include(${CMAKE_CURRENT_LIST_DIR}/pulse.cmake)

function(quelvo_use_sessions)
  cmake_parse_arguments(ARG "" "" "TESTS;SESSIONS;ENVIRONMENT" ${ARGN})
  set(fixtures)
  set(files)
  foreach(s ${ARG_SESSIONS})
    string(TOUPPER ${s} upper)
    if(NOT DEFINED QUELVO_${upper}_RUNDIR)
      message(FATAL_ERROR "quelvo_use_sessions: no session named ${s}")
    endif()
    list(APPEND fixtures quelvo_${s})
    list(APPEND files ${QUELVO_${upper}_RUNDIR}/env)
  endforeach()
  string(REPLACE ";" ":" files "${files}")
  set(environment "QUELVO_SESSION_ENV=${files}" ${ARG_ENVIRONMENT})
  set_tests_properties(${ARG_TESTS} PROPERTIES
    LABELS desktop
    FIXTURES_REQUIRED "${fixtures}"
    RESOURCE_LOCK "${fixtures}"
    ENVIRONMENT "${environment}")
endfunction()
