#!/bin/sh
# A private PulseAudio server for tests: no session, no hardware, no D-Bus,
# works as root. One null sink, "test_sink" (48000 Hz, stereo), is the default
# sink. Everything the server and its clients write stays inside RUNDIR.
#
#   pulse-server.sh start RUNDIR   stop any server left in RUNDIR, start one,
#                                  wait until it answers, print its environment
#   pulse-server.sh stop RUNDIR    stop it (by the PID in RUNDIR/pid)
#   pulse-server.sh env RUNDIR     print the environment only
#
# With QUELVO_PA_SINKLESS=1 in the environment, start brings up a server
# without any sink (a machine whose only output device is gone).
#
# The environment comes as shell lines:  eval "$(pulse-server.sh start /tmp/x)"
# Keep RUNDIR short: the socket path must fit in 107 bytes.
set -eu

usage() { echo "usage: $0 start|stop|env RUNDIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
case $2 in
    /*) run=$2 ;;
    *) run=$(pwd)/$2 ;;
esac
sock=$run/xdg/pulse.sock

print_env() {
    echo "export PULSE_SERVER='unix:$sock'"
    echo "export XDG_RUNTIME_DIR='$run/xdg'"
    echo "export XDG_CONFIG_HOME='$run/config'"
    echo "export HOME='$run'"
}

use_env() {
    PULSE_SERVER=unix:$sock XDG_RUNTIME_DIR=$run/xdg XDG_CONFIG_HOME=$run/config HOME=$run
    export PULSE_SERVER XDG_RUNTIME_DIR XDG_CONFIG_HOME HOME
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS || true
}

# True while the process lives; a zombie (nobody reaped it) counts as gone.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
    [ "$state" != Z ]
}

stop_server() {
    [ -f "$run/pid" ] || return 0
    pid=$(cat "$run/pid")
    rm -f "$run/pid"
    # Only ever signal the server this script started.
    case $(cat "/proc/$pid/comm" 2>/dev/null || true) in
        pulseaudio) ;;
        *) return 0 ;;
    esac
    kill -TERM "$pid" 2>/dev/null || true
    i=0
    while alive "$pid" && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    if alive "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        i=0
        while alive "$pid" && [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done
    fi
}

start_server() {
    if [ ${#sock} -gt 107 ]; then
        echo "pulse-server.sh: socket path too long (${#sock} bytes): $sock" >&2
        exit 1
    fi
    stop_server
    mkdir -p "$run/xdg" "$run/config"
    chmod 700 "$run/xdg"  # Qt and libpulse insist on a private runtime directory
    use_env
    # A new session, and no tie to our output, so that the caller (CTest, a
    # test process) need not wait for the server to end.
    sink_module="module-null-sink sink_name=test_sink rate=48000 channels=2"
    [ "${QUELVO_PA_SINKLESS:-}" = 1 ] && sink_module="module-null-source source_name=test_idle_source"
    setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=yes --use-pid-file=no \
        --load="module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=$sock" \
        --load="$sink_module" \
        </dev/null >"$run/server.log" 2>&1 &
    pid=$!
    echo "$pid" >"$run/pid"
    i=0
    until timeout 2 pactl info >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -ge 100 ] || ! alive "$pid"; then
            echo "pulse-server.sh: the server did not come up; its log:" >&2
            cat "$run/server.log" >&2
            stop_server
            exit 1
        fi
        sleep 0.1
    done
    [ "${QUELVO_PA_SINKLESS:-}" = 1 ] || timeout 2 pactl set-default-sink test_sink
    print_env
}

case $cmd in
    start) start_server ;;
    stop) stop_server ;;
    env) print_env ;;
    *) usage ;;
esac
