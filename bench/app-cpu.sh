#!/bin/sh
# CPU share of the running application while it listens to 48 kHz music:
# starts a private sound server and display, plays synthetic music into the
# default sink, lets quelvo warm up, then reads its CPU time from
# /proc/PID/stat over a measuring window.
#
#   bench/app-cpu.sh BUILD_DIR [SECONDS]      (default 60 s)
set -eu
build=$(cd "${1:?usage: app-cpu.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
run=$(mktemp -d /tmp/quelvo-cpu.XXXXXX)
app=""
player=""

cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null || true
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    "$here/tests/support/x-session.sh" stop "$run/x" || true
    "$here/tests/support/pulse-server.sh" stop "$run/p" || true
    rm -rf "$run"
}
trap cleanup EXIT INT TERM

eval "$("$here/tests/support/pulse-server.sh" start "$run/p")"
eval "$("$here/tests/support/x-session.sh" start "$run/x")"

# Enough music for warm-up and the window, played from a file.
"$build/bench/quelvo_synth_raw" $((seconds + 15)) >"$run/music.raw"
pacat --playback --format=float32le --rate=48000 --channels=1 "$run/music.raw" &
player=$!

"$build/cli/quelvo" >"$run/app.log" 2>&1 &
app=$!
sleep 8  # past the first tempo estimate

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks "$app")
start=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks "$app")
end=$(date +%s.%N)
kill -0 "$player" 2>/dev/null || echo "app-cpu.sh: warning: the music stopped before the end" >&2
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "quelvo CPU share while listening: %.2f %% of one core (%.1f s CPU in %.1f s)\n", \
             100 * (b - a) / hz / (e - s), (b - a) / hz, e - s }'
