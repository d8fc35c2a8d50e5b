#!/bin/sh
# quelvo as a process on a display (the fixture's Xvfb with openbox and
# trayer) and a private sound server: its window appears, 340 wide and
# undecorated; a second quelvo shows the first one's window and leaves
# without capturing; Ctrl+Q ends it with status 0; a socket left by a killed
# quelvo does not keep the next one from starting; debug lines only when the
# logging rules ask for them.
#
#   process_test.sh QUELVO SUPPORT_DIR
# with the X session's environment file in QUELVO_SESSION_ENV.
set -eu
quelvo=$1
support=$2
tmp=$(mktemp -d /tmp/quelvo-app-XXXXXX)
app=""
other=""
cleanup() {
    [ -n "$other" ] && kill "$other" 2>/dev/null || true
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    sh "$support/pulse-server.sh" stop "$tmp/pa" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# On the display, with the session's own bus.
eval "$(sh "$support/pulse-server.sh" start "$tmp/pa")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS QT_LOGGING_RULES || true
eval "$(cat "$QUELVO_SESSION_ENV")"
[ -n "${DISPLAY:-}" ] || fail "no display in $QUELVO_SESSION_ENV"

# Prints the id of the visible Quelvo window, waiting up to 10 s for it.
visible_window() {
    found=""
    i=0
    while [ -z "$found" ]; do
        i=$((i + 1))
        [ $i -le 100 ] || return 1
        sleep 0.1
        for w in $(xdotool search --onlyvisible --name '^Quelvo$' 2>/dev/null || true); do found=$w; done
    done
    echo "$found"
}

# Capture streams on the private server.
captures() { pactl list short source-outputs 2>/dev/null | wc -l; }

# A socket left behind by a quelvo killed outright.
"$quelvo" >"$tmp/stale.out" 2>"$tmp/stale.err" &
other=$!
visible_window >/dev/null || fail "no window after 10 s: $(cat "$tmp/stale.err")"
kill -KILL "$other"
wait "$other" 2>/dev/null || true
other=""
sockets=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'quelvo-*' | wc -l)
[ "$sockets" -eq 1 ] || fail "expected the killed quelvo's socket, found $sockets"

"$quelvo" >"$tmp/app.out" 2>"$tmp/app.err" &
app=$!
window=$(visible_window) || fail "no window after 10 s (stale socket?): $(cat "$tmp/app.err")"
i=0
until [ "$(captures)" -eq 1 ]; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "$(captures) capture streams 5 s after the start"
    sleep 0.1
done
! grep -q "scene graph" "$tmp/app.err" || fail "debug lines with no logging rules: $(cat "$tmp/app.err")"
width=$(xwininfo -id "$window" | sed -n 's/^ *Width: *//p')
[ "$width" = 340 ] || fail "window is $width wide"
# Undecorated: the window manager drew no frame around it.
extents=$(xprop -id "$window" _NET_FRAME_EXTENTS)
case $extents in
    *"not found"* | *"= 0, 0, 0, 0"*) ;;
    *) fail "decorated window: $extents" ;;
esac

# A second start while the window is minimised: it brings the window back and
# leaves at once, without a capture of its own.
xdotool windowminimize --sync "$window" >/dev/null 2>&1 || true
i=0
while xdotool search --onlyvisible --name '^Quelvo$' >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "the window did not minimise"
    sleep 0.1
done
set +e
second=$(QT_LOGGING_RULES="quelvo.ui.debug=true" timeout 10 "$quelvo" 2>"$tmp/second.err")
status=$?
set -e
[ $status -eq 0 ] || fail "second quelvo: status $status: $(cat "$tmp/second.err")"
[ "$second" = "quelvo: already running; its window is shown" ] || fail "second quelvo said: $second"
grep -q "scene graph" "$tmp/second.err" || fail "no debug lines when asked for: $(cat "$tmp/second.err")"
window=$(visible_window) || fail "the second start did not show the window"
[ "$(captures)" -eq 1 ] || fail "$(captures) capture streams after the second start"
kill -0 "$app" 2>/dev/null || fail "the first quelvo is gone"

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
echo "window $width wide, undecorated; a second start showed it; Ctrl+Q ended it with status 0"
