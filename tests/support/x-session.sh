#!/bin/sh
# A private X display for tests: Xvfb with openbox (window manager: keep-above,
# moving undecorated windows) and trayer (a system tray host, XEmbed), on a
# private D-Bus session bus. Works as root without any desktop session. Files
# stay inside RUNDIR.
#
# The bus is the session's own so that no client reaches a user's bus: with a
# StatusNotifier watcher there, Qt would put its tray item on D-Bus instead of
# docking it in trayer. This bus has no watcher, so tray items dock.
#
#   x-session.sh start RUNDIR   start it, wait until the window manager and
#                               the tray answer, print the environment
#                               (DISPLAY, DBUS_SESSION_BUS_ADDRESS) as export
#                               lines, also kept in RUNDIR/env
#   x-session.sh stop RUNDIR    stop all by their PIDs
#   x-session.sh env RUNDIR     print the environment only
set -eu
support=$(dirname "$0")
. "$support/session-lib.sh"

usage() { echo "usage: $0 start|stop|env RUNDIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
case $2 in
    /*) run=$2 ;;
    *) run=$(pwd)/$2 ;;
esac

print_env() {
    echo "export DISPLAY=:$(cat "$run/display")"
    sh "$support/session-bus.sh" env "$run"
    echo "export XDG_SESSION_TYPE='x11'"
}

stop_session() {
    stop_pid "$run" trayer trayer
    stop_pid "$run" openbox openbox
    stop_pid "$run" xvfb Xvfb
    sh "$support/session-bus.sh" stop "$run"
    rm -f "$run/env"
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }

start_session() {
    stop_session
    mkdir -p "$run"
    rm -f "$run/display"
    export HOME="$run" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/xdg"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset WAYLAND_DISPLAY || true
    eval "$(sh "$support/session-bus.sh" start "$run")"
    start_bg "$run" xvfb Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display"
    if ! wait_for 100 test -s "$run/display"; then
        fail_with "$run" "x-session.sh: Xvfb did not start within 10 s" xvfb
        stop_session
        exit 1
    fi
    DISPLAY=:$(cat "$run/display")
    export DISPLAY
    start_bg "$run" openbox openbox
    start_bg "$run" trayer trayer --edge top --align right --widthtype request --height 24 --transparent false
    # On a loaded machine trayer has been seen to take over 10 s to start.
    if ! wait_for 300 wm_running || ! wait_for 300 xdotool search --classname trayer; then
        fail_with "$run" "x-session.sh: the window manager or the tray did not come up within 30 s" openbox trayer
        stop_session
        exit 1
    fi
    print_env >"$run/env"
    cat "$run/env"
}

case $cmd in
    start) start_session ;;
    stop) stop_session ;;
    env) print_env ;;
    *) usage ;;
esac
