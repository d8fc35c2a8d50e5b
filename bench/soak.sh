#!/bin/sh
# A long listen: quelvo with its window shown hears 48 kHz music for MINUTES
# minutes on a private sound server and display. Every minute one line: the
# process's resident memory, threads, open file descriptors and CPU share
# over that minute, so that a leak or a creeping cost shows as a trend.
#
#   bench/soak.sh BUILD_DIR [MINUTES]       (default 20)
#
# SOAK_WINDOW=closed measures with the window closed (tray item only);
# QUELVO_APP=/path/to/quelvo measures another build.
set -eu
build=$(cd "${1:?usage: soak.sh BUILD_DIR [MINUTES]}" && pwd)
minutes=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/session.sh"
session_start soak

# Two minutes of music, played again and again.
"$build/bench/quelvo_synth_raw" 120 >"$run/music.raw"
(while :; do pacat --playback --format=float32le --rate=48000 --channels=1 "$run/music.raw" || sleep 1; done) &
pids=$!

"${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
app=$!
pids="$pids $app"
sleep 5
if [ "${SOAK_WINDOW:-shown}" = closed ]; then
    id=$(xdotool search --sync --onlyvisible --limit 1 --pid "$app" --name '^Quelvo$' | head -n 1)
    xdotool mousemove --window "$id" 21 15 sleep 0.3 click 1 sleep 0.3 mousemove 0 0
fi

hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$app/status"; }
echo "minute  RSS MB  threads  fds  CPU %"
printf '%6d  %6s  %7d  %3d  %5s\n' 0 "$(rss)" "$(ls "/proc/$app/task" | wc -l)" "$(ls "/proc/$app/fd" | wc -l)" -
m=1
while [ $m -le "$minutes" ]; do
    t0=$(ticks)
    sleep 60
    kill -0 "$app" 2>/dev/null || { echo "soak.sh: quelvo ended after $m minutes" >&2; exit 1; }
    t1=$(ticks)
    printf '%6d  %6s  %7d  %3d  %5.2f\n' "$m" "$(rss)" "$(ls "/proc/$app/task" | wc -l)" \
        "$(ls "/proc/$app/fd" | wc -l)" "$(echo "$t0 $t1 $hz" | awk '{ print 100 * ($2 - $1) / $3 / 60 }')"
    m=$((m + 1))
done
