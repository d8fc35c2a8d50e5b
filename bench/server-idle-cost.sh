#!/bin/sh
# What a running quelvo costs the sound server while nothing plays: on a
# private PulseAudio with suspend-on-idle and on a private PipeWire, plays a
# few seconds of music, then reads the server processes' CPU time from /proc
# over SECONDS of silence, once without quelvo and once with it running, and
# the sink's state at the end (SUSPENDED: the device may sleep).
#
#   bench/server-idle-cost.sh BUILD_DIR [SECONDS]     (default 20 s)
#
# QUELVO_APP=/path/to/quelvo measures another build of the application.
set -eu
build=$(cd "${1:?usage: server-idle-cost.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")/.." && pwd)
support=$here/tests/support
run=$(mktemp -d /tmp/quelvo-idle.XXXXXX)
app=""
server=""

cleanup() {
    trap '' PIPE
    [ -n "$app" ] && { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
    [ "$server" = pulse ] && "$support/pulse-server.sh" stop "$run/p" >/dev/null 2>&1 || true
    [ "$server" = pipewire ] && sh "$support/pipewire-server.sh" stop "$run/w" >/dev/null 2>&1 || true
    "$support/x-session.sh" stop "$run/x" >/dev/null 2>&1 || true
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

eval "$("$support/x-session.sh" start "$run/x")"
"$build/bench/quelvo_synth_raw" 4 >"$run/music.raw"

# CPU time of the server's threads in nanoseconds, from the scheduler's
# accounting, one "TID NS" line each.
server_pids() {
    case $server in
        pulse) cat "$run/p/pid" ;;
        pipewire) cat "$run/w/pipewire.pid" "$run/w/wireplumber.pid" "$run/w/pipewire-pulse.pid" ;;
    esac
}
server_threads() {
    for pid in $(server_pids); do
        for t in /proc/"$pid"/task/*; do
            ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) && echo "${t##*/} $ns"
        done
    done
}
# Milliseconds spent between two snapshots: threads in both count their
# difference, threads that appeared count all their time (a thread that
# ended in between loses its last share: the figure is a lower bound then).
spent_ms() {
    awk 'NR == FNR { before[$1] = $2; next } { s += $2 - ($1 in before ? before[$1] : 0) }
         END { printf "%.1f\n", s / 1e6 }' "$1" "$2"
}
sink_state() { pactl list short sinks | awk '$2 == "test_sink" { print $NF }'; }

# One measurement: music, then SECONDS of silence; prints "ms state".
measure() {
    pacat --playback --format=float32le --rate=48000 --channels=1 "$run/music.raw"
    sleep 1
    server_threads >"$run/before"
    sleep "$seconds"
    server_threads >"$run/after"
    echo "$(spent_ms "$run/before" "$run/after") $(sink_state)"
}

row() {
    label=$1
    without=$(measure)
    "${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
    app=$!
    sleep 3  # the window shows and capture starts
    with=$(measure)
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
    printf '| %-40s | %8s ms | %-9s | %8s ms | %-9s |\n' "$label" \
        "${without% *}" "${without#* }" "${with% *}" "${with#* }"
}

echo "server CPU over $seconds s of silence after a few seconds of music"
echo "| server | without quelvo | sink | with quelvo | sink |"
echo "|---|---|---|---|---|"

server=pulse
eval "$("$support/pulse-server.sh" start "$run/p")"
pactl load-module module-suspend-on-idle timeout=5 >/dev/null
row "PulseAudio, suspend-on-idle after 5 s"
"$support/pulse-server.sh" stop "$run/p" >/dev/null
server=""

server=pipewire
eval "$(sh "$support/pipewire-server.sh" start "$run/w")"
row "PipeWire (wireplumber suspends after 5 s)"
sh "$support/pipewire-server.sh" stop "$run/w" >/dev/null
server=""
