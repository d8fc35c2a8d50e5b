#!/bin/sh
# CPU share of the running application while it listens to 48 kHz music:
# starts a private sound server and display, plays synthetic music into the
# default sink, lets quelvo warm up, then reads its CPU time from
# /proc/PID/stat over a measuring window.
#
#   bench/app-cpu.sh BUILD_DIR [SECONDS]      (default 60 s)
#
# QUELVO_APP=/path/to/quelvo measures another build of the application
# (e.g. an older one, for comparison).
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

"${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
app=$!
sleep 8  # past the first tempo estimate

# utime + stime: fields 14 and 15 (the name in field 2 has no blanks here).
ticks() { awk '{ print $14 + $15 }' "$1"; }
# The thread with this name (analysis: the engine; io: capture).
thread() { grep -lx "$1" /proc/"$app"/task/*/comm 2>/dev/null | head -n 1 | sed 's/comm$/stat/'; }
hz=$(getconf CLK_TCK)
analysis=$(thread quelvo.analysis)
io=$(thread quelvo.io)
t0=$(ticks "/proc/$app/stat")
a0=$(ticks "$analysis")
i0=$(ticks "$io")
start=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks "/proc/$app/stat")
a1=$(ticks "$analysis")
i1=$(ticks "$io")
end=$(date +%s.%N)
kill -0 "$player" 2>/dev/null || echo "app-cpu.sh: warning: the music stopped before the end" >&2
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "quelvo CPU share while listening: %.2f %% of one core (%.1f s CPU in %.1f s)\n", \
             100 * (b - a) / hz / (e - s), (b - a) / hz, e - s }'
awk -v t0="$t0" -v t1="$t1" -v a="$a0" -v b="$a1" -v c="$i0" -v d="$i1" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { w = hz * (e - s) / 100; \
             printf "  analysis thread %.2f %%, capture thread %.2f %%, the rest (window, rendering) %.2f %%\n", \
             (b - a) / w, (d - c) / w, ((t1 - t0) - (b - a) - (d - c)) / w }'
