#!/bin/sh
# A private PipeWire server for tests, as desktops run it: pipewire, the
# wireplumber session manager and the pulse server pipewire-pulse, on a
# private D-Bus session bus; no session, no hardware, works as root. One null
# sink, "test_sink" (48000 Hz, stereo), made as a PipeWire node (so that it
# outlives a restart of pipewire-pulse), is the default sink. Everything the
# servers and their clients write stays inside RUNDIR.
#
#   pipewire-server.sh start RUNDIR        stop anything left in RUNDIR, start
#                                          all, wait until the pulse server
#                                          answers, print the environment
#                                          (also kept in RUNDIR/env)
#   pipewire-server.sh stop RUNDIR         stop all by their PIDs
#   pipewire-server.sh env RUNDIR          print the environment only
#   pipewire-server.sh stop-pulse RUNDIR   stop pipewire-pulse alone (by PID)
#   pipewire-server.sh start-pulse RUNDIR  start it again, wait until it answers
#
# The environment comes as shell lines:  eval "$(pipewire-server.sh start /tmp/x)"
# It names the sockets by absolute paths (PULSE_SERVER, PIPEWIRE_REMOTE), so a
# client may take XDG_RUNTIME_DIR from another session. Keep RUNDIR short:
# socket paths must fit in 107 bytes.
set -eu
support=$(dirname "$0")
. "$support/session-lib.sh"

usage() { echo "usage: $0 start|stop|env|stop-pulse|start-pulse RUNDIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
case $2 in
    /*) run=$2 ;;
    *) run=$(pwd)/$2 ;;
esac
xdg=$run/xdg
pulse_sock=$xdg/pulse/native

print_env() {
    echo "export PULSE_SERVER='unix:$pulse_sock'"
    echo "export PIPEWIRE_REMOTE='$xdg/pipewire-0'"
    echo "export XDG_RUNTIME_DIR='$xdg'"
    echo "export XDG_CONFIG_HOME='$run/config'"
    echo "export HOME='$run'"
}

# The servers' own environment: everything in RUNDIR, their own bus, no
# display (pipewire would ring X bells), no route to a user's servers.
use_env() {
    HOME=$run XDG_RUNTIME_DIR=$xdg XDG_CONFIG_HOME=$run/config XDG_STATE_HOME=$run/state \
        XDG_DATA_HOME=$run/data XDG_CACHE_HOME=$run/cache PIPEWIRE_RUNTIME_DIR=$xdg
    export HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME XDG_CACHE_HOME PIPEWIRE_RUNTIME_DIR
    unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PIPEWIRE_REMOTE || true
    eval "$(sh "$support/session-bus.sh" env "$run")"
}

stop_all() {
    rm -f "$run/env"
    stop_pid "$run" pipewire-pulse pipewire-pulse
    stop_pid "$run" wireplumber wireplumber
    stop_pid "$run" pipewire pipewire
    sh "$support/session-bus.sh" stop "$run"
}

start_pulse() {
    use_env
    export PULSE_SERVER=unix:$pulse_sock
    start_bg "$run" pipewire-pulse pipewire-pulse
    if ! wait_for 100 timeout 2 pactl info; then
        fail_with "$run" "pipewire-server.sh: pipewire-pulse did not answer within 10 s" pipewire-pulse pipewire
        return 1
    fi
}

sink_listed() { pactl list short sinks | grep -q "	test_sink	"; }
default_is_test_sink() { [ "$(pactl get-default-sink)" = test_sink ]; }
# Right after the sink appears, wireplumber may not take a default yet
# ("Not supported"): the choice is made again until it holds.
make_test_sink_default() { timeout 2 pactl set-default-sink test_sink && default_is_test_sink; }

# The session manager takes no devices: on a developer's machine it would
# otherwise grab the real sound cards (and cameras, headsets) from the user's
# own server, which is on another bus and cannot object.
write_config() {
    mkdir -p "$run/config/wireplumber/main.lua.d" "$run/config/wireplumber/bluetooth.lua.d"
    cat >"$run/config/wireplumber/main.lua.d/51-no-devices.lua" <<CONF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
CONF
    echo "bluez_monitor.enabled = false" >"$run/config/wireplumber/bluetooth.lua.d/51-no-devices.lua"
}

start_all() {
    if [ ${#pulse_sock} -gt 107 ]; then
        echo "pipewire-server.sh: socket path too long (${#pulse_sock} bytes): $pulse_sock" >&2
        exit 1
    fi
    stop_all
    use_env
    mkdir -p "$xdg" "$run/config" "$run/state" "$run/data" "$run/cache"
    chmod 700 "$xdg"  # Qt and libpulse insist on a private runtime directory
    rm -rf "$xdg/pulse" "$xdg"/pipewire-0*
    write_config
    eval "$(sh "$support/session-bus.sh" start "$run")"
    start_bg "$run" pipewire pipewire
    if ! wait_for 100 test -S "$xdg/pipewire-0"; then
        fail_with "$run" "pipewire-server.sh: pipewire did not start within 10 s" pipewire
        stop_all
        exit 1
    fi
    start_bg "$run" wireplumber wireplumber
    start_pulse || { stop_all; exit 1; }
    # A node of PipeWire itself, kept after pw-cli leaves (object.linger).
    timeout 5 pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=test_sink
        node.description=test_sink media.class=Audio/Sink object.linger=true audio.rate=48000
        audio.channels=2 audio.position=[FL FR] }' >"$run/pw-cli.log" 2>&1 || true
    # wireplumber must have the node and honour the choice of default.
    if ! wait_for 100 sink_listed || ! wait_for 50 make_test_sink_default; then
        fail_with "$run" "pipewire-server.sh: test_sink did not become the default sink" pw-cli wireplumber
        stop_all
        exit 1
    fi
    print_env >"$run/env"
    cat "$run/env"
}

case $cmd in
    start) start_all ;;
    stop) stop_all ;;
    env) print_env ;;
    stop-pulse) stop_pid "$run" pipewire-pulse pipewire-pulse ;;
    start-pulse) start_pulse ;;
    *) usage ;;
esac
