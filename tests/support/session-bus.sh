#!/bin/sh
# A private D-Bus session bus for a test session, so that nothing a test
# starts reaches the user's own bus (where, for one, a tray watcher would
# change how Qt shows its tray item). It activates no services: a client that
# asks for one (accessibility, dconf, portals) gets an error at once instead
# of starting a program nobody stops.
#
#   session-bus.sh start DIR   start it, wait until it answers, print
#                              "export DBUS_SESSION_BUS_ADDRESS=..."
#   session-bus.sh stop DIR    stop it by the PID in DIR/bus.pid
#   session-bus.sh env DIR     print the export line only
#
# The socket is DIR/bus: keep DIR short (a socket path fits in 107 bytes).
set -eu
. "$(dirname "$0")/session-lib.sh"

usage() { echo "usage: $0 start|stop|env DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
case $2 in
    /*) dir=$2 ;;
    *) dir=$(pwd)/$2 ;;
esac
address=unix:path=$dir/bus

start_bus() {
    stop_pid "$dir" bus dbus-daemon
    mkdir -p "$dir"
    rm -f "$dir/bus"
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$address</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    start_bg "$dir" bus dbus-daemon --nofork --nosyslog --config-file="$dir/bus.conf"
    if ! wait_for 100 dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.GetId; then
        fail_with "$dir" "session-bus.sh: the bus did not answer within 10 s" bus
        stop_pid "$dir" bus dbus-daemon
        exit 1
    fi
    print_env
}

print_env() { echo "export DBUS_SESSION_BUS_ADDRESS='$address'"; }

case $1 in
    start) start_bus ;;
    stop) stop_pid "$dir" bus dbus-daemon ;;
    env) print_env ;;
    *) usage ;;
esac
