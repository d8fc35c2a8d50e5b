#!/bin/sh
# quelvo as a process on a display (the fixture's Xvfb with openbox and
# trayer) and a private sound server: its window appears, 340 wide and
# undecorated, and Ctrl+Q ends it with status 0.
#
#   process_test.sh QUELVO X_RUNDIR SUPPORT_DIR
set -eu
quelvo=$1
xrun=$2
support=$3
tmp=$(mktemp -d /tmp/quelvo-app-XXXXXX)
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    sh "$support/pulse-server.sh" stop "$tmp/pa" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# On the display.
eval "$(sh "$support/pulse-server.sh" start "$tmp/pa")"
DISPLAY=:$(cat "$xrun/display")
export DISPLAY
unset QT_QPA_PLATFORM WAYLAND_DISPLAY || true
"$quelvo" >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
window=""
i=0
while [ -z "$window" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "no window after 10 s: $(cat "$tmp/app.err")"
    sleep 0.1
    for w in $(xdotool search --onlyvisible --name '^Quelvo$' 2>/dev/null || true); do window=$w; done
done
width=$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')
[ "$width" = 340 ] || fail "window is $width wide"
# Undecorated: the window manager drew no frame around it.
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
case $extents in
    *"not found"* | *"= 0, 0, 0, 0"*) ;;
    *) fail "decorated window: $extents" ;;
esac

xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers ctrl+q
i=0
while kill -0 "$app" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "still running 5 s after Ctrl+Q"
    sleep 0.1
done
set +e
wait "$app"
status=$?
set -e
app=""
[ $status -eq 0 ] || fail "exit status $status after Ctrl+Q: $(cat "$tmp/app.err")"
echo "window $width wide, undecorated; Ctrl+Q ended it with status 0"
