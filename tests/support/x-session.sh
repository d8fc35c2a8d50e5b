#!/bin/sh
# A private X display for tests: Xvfb with openbox (window manager: keep-above,
# moving undecorated windows) and trayer (a system tray host). Works as root
# without any desktop session. Files stay inside RUNDIR.
#
#   x-session.sh start RUNDIR   start it, wait until the window manager and
#                               the tray answer, print "export DISPLAY=:N"
#   x-session.sh stop RUNDIR    stop all three by their PIDs
set -eu

usage() { echo "usage: $0 start|stop RUNDIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
case $2 in
    /*) run=$2 ;;
    *) run=$(pwd)/$2 ;;
esac

stop_session() {
    for name in trayer openbox xvfb; do
        [ -f "$run/$name.pid" ] || continue
        pid=$(cat "$run/$name.pid")
        rm -f "$run/$name.pid"
        case $(cat "/proc/$pid/comm" 2>/dev/null || true) in
            trayer | openbox | Xvfb) kill -TERM "$pid" 2>/dev/null || true ;;
        esac
    done
}

# Waits up to 10 s for a command to succeed.
wait_for() {
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -ge 100 ]; then
            return 1
        fi
        sleep 0.1
    done
}

start_session() {
    stop_session
    mkdir -p "$run"
    rm -f "$run/display"
    export HOME="$run" XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/xdg"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/display" \
        </dev/null >"$run/xvfb.log" 2>&1 &
    echo $! >"$run/xvfb.pid"
    if ! wait_for test -s "$run/display"; then
        echo "x-session.sh: Xvfb did not start; its log:" >&2
        cat "$run/xvfb.log" >&2
        stop_session
        exit 1
    fi
    DISPLAY=:$(cat "$run/display")
    export DISPLAY
    unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true

    setsid openbox </dev/null >"$run/openbox.log" 2>&1 &
    echo $! >"$run/openbox.pid"
    setsid trayer --edge top --align right --widthtype request --height 24 --transparent false \
        </dev/null >"$run/trayer.log" 2>&1 &
    echo $! >"$run/trayer.pid"
    if ! wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        ! wait_for xdotool search --classname trayer; then
        echo "x-session.sh: the window manager or the tray did not come up" >&2
        cat "$run/openbox.log" "$run/trayer.log" >&2
        stop_session
        exit 1
    fi
    echo "export DISPLAY=$DISPLAY"
}

case $cmd in
    start) start_session ;;
    stop) stop_session ;;
    *) usage ;;
esac
