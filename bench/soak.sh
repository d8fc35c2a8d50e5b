#!/bin/sh
# A long run of the application while music plays, to catch slow leaks: starts
# quelvo on a private sound server and display, plays 48 kHz music into the
# default sink over and over, and prints once a minute the process's resident
# memory, its threads and its open file descriptors. Not part of the tests.
#
#   bench/soak.sh BUILD_DIR MINUTES
#
# QUELVO_APP=/path/to/quelvo soaks another build of the application.
set -eu
build=$(cd "${1:?usage: soak.sh BUILD_DIR MINUTES}" && pwd)
minutes=${2:?usage: soak.sh BUILD_DIR MINUTES}
here=$(cd "$(dirname "$0")/.." && pwd)
run=$(mktemp -d /tmp/quelvo-soak.XXXXXX)
app=""
loop=""

cleanup() {
    if [ -n "$loop" ]; then
        # Held still, so that it starts no new pacat; its pacat by parent id.
        kill -STOP "$loop" 2>/dev/null || true
        pkill -P "$loop" 2>/dev/null || true
        kill "$loop" 2>/dev/null || true
        kill -CONT "$loop" 2>/dev/null || true
    fi
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    "$here/tests/support/x-session.sh" stop "$run/x" || true
    "$here/tests/support/pulse-server.sh" stop "$run/p" || true
    rm -rf "$run"
}
trap cleanup EXIT INT TERM

eval "$("$here/tests/support/pulse-server.sh" start "$run/p")"
eval "$("$here/tests/support/x-session.sh" start "$run/x")"
# One minute of music, played again and again.
"$build/bench/quelvo_synth_raw" 60 >"$run/music.raw"
(
    while :; do
        pacat --playback --format=float32le --rate=48000 --channels=1 "$run/music.raw" || sleep 1
    done
) &
loop=$!

"${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
app=$!

field() { sed -n "s/^$1:[[:space:]]*\([0-9]*\).*/\1/p" "/proc/$app/status"; }
sample() {
    kill -0 "$app" 2>/dev/null || { echo "quelvo ended early: $(cat "$run/app.log")" >&2; exit 1; }
    printf '%6s  %8s  %7s  %3s\n' "$1" "$(field VmRSS)" "$(field Threads)" "$(ls "/proc/$app/fd" | wc -l)"
}

echo "minute  RSS (kB)  threads  fds"
sleep 5  # past start-up: window, capture and first analysis
sample 0
m=1
while [ "$m" -le "$minutes" ]; do
    sleep 60
    sample "$m"
    m=$((m + 1))
done
