#!/bin/sh
# A private Wayland session for tests: headless sway (no GPU, no input
# devices, no Xwayland) with waybar, whose tray module is the StatusNotifier
# host, on a private D-Bus session bus. Works as root without any desktop
# session: sway refuses to run as root, so as root it runs in a user namespace
# of its own, where it is nobody; root clients still use its sockets. Files
# stay inside RUNDIR.
#
#   wayland-session.sh start RUNDIR   start it, wait until sway answers and the
#                                     tray watcher is on the bus, print the
#                                     environment as export lines (also
#                                     kept in RUNDIR/env)
#   wayland-session.sh stop RUNDIR    stop waybar, sway and the bus by PID
#   wayland-session.sh env RUNDIR     print the environment only
#
# WAYLAND_DISPLAY and SWAYSOCK are absolute paths, so a client may take
# XDG_RUNTIME_DIR from another session. Keep RUNDIR short: socket paths must
# fit in 107 bytes.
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
xdg=$run/xdg
width=1280
height=800

# sway names its sockets itself; the runtime directory holds only ours.
wayland_socket() { for s in "$xdg"/wayland-*; do [ -S "$s" ] && echo "$s" && return 0; done; return 1; }
sway_socket() { for s in "$xdg"/sway-ipc.*.sock; do [ -S "$s" ] && echo "$s" && return 0; done; return 1; }

print_env() {
    echo "export WAYLAND_DISPLAY='$(wayland_socket)'"
    echo "export SWAYSOCK='$(sway_socket)'"
    sh "$support/session-bus.sh" env "$run"
    echo "export XDG_RUNTIME_DIR='$xdg'"
    echo "export XDG_SESSION_TYPE='wayland'"
}

stop_session() {
    rm -f "$run/env"
    stop_pid "$run" waybar waybar
    stop_pid "$run" sway sway
    sh "$support/session-bus.sh" stop "$run"
}

tray_watched() {
    busctl --user --timeout=2 get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered | grep -q true
}

write_configs() {
    mkdir -p "$run/config/waybar"
    cat >"$run/sway.config" <<CONF
xwayland disable
output HEADLESS-1 resolution ${width}x${height} position 0 0
default_border none
focus_follows_mouse no
CONF
    cat >"$run/config/waybar/config" <<CONF
{ "layer": "top", "position": "top", "height": 26,
  "modules-left": [], "modules-center": [], "modules-right": ["clock", "tray"],
  "clock": { "format": "{:%H:%M}" },
  "tray": { "icon-size": 20, "spacing": 6 } }
CONF
    cat >"$run/config/waybar/style.css" <<CONF
* { font-family: "DejaVu Sans"; font-size: 13px; }
window#waybar { background: #2b2d35; color: #e0e0e0; }
#tray, #clock { padding: 0 8px; }
CONF
}

start_session() {
    stop_session
    mkdir -p "$xdg" "$run/config"
    chmod 700 "$xdg"
    rm -f "$xdg"/wayland-* "$xdg"/sway-ipc.*
    write_configs
    export HOME="$run" XDG_RUNTIME_DIR="$xdg" XDG_CONFIG_HOME="$run/config"
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK || true
    eval "$(sh "$support/session-bus.sh" start "$run")"

    # sway refuses root; in a user namespace of its own it is nobody.
    as_user=""
    [ "$(id -u)" -ne 0 ] || as_user="unshare --user"
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
        start_bg "$run" sway $as_user sway -c "$run/sway.config"
    if ! wait_for 100 sway_socket || ! wait_for 100 wayland_socket ||
        ! wait_for 50 swaymsg -s "$(sway_socket)" -t get_outputs; then
        fail_with "$run" "wayland-session.sh: sway did not come up within 10 s" sway
        stop_session
        exit 1
    fi
    WAYLAND_DISPLAY=$(wayland_socket) XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
        GDK_BACKEND=wayland start_bg "$run" waybar waybar
    if ! wait_for 100 tray_watched; then
        fail_with "$run" "wayland-session.sh: waybar's tray did not register on the bus within 10 s" waybar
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
