#!/bin/sh
# What the running application costs in each situation a user leaves it in:
# window shown (software scene graph, and the renderer Quelvo picks itself),
# window closed behind the tray item, minimised, covered by another window,
# and silence. Each row starts a fresh quelvo on a private sound server and
# display, plays 48 kHz music into the default sink, warms up, sets the
# situation, then reads the process's CPU time (and its analysis and capture
# threads apart) from /proc over the measuring window. Prints the median of
# RUNS runs per row as one table.
#
#   bench/app-cost.sh BUILD_DIR [SECONDS] [RUNS]     (default 45 s, 3 runs)
#
# QUELVO_APP=/path/to/quelvo measures another build of the application;
# APP_COST_ROWS="closed covered" measures only those situations (shown-software,
# shown, closed, minimised, covered, silence); APP_COST_PRECISE=on starts the
# application with "Precise analysis" on (off, the default, as a new user has it).
set -eu
build=$(cd "${1:?usage: app-cost.sh BUILD_DIR [SECONDS] [RUNS]}" && pwd)
seconds=${2:-45}
runs=${3:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/session.sh"
app=""
player=""
cover=""
warmup=8

session_start cost
precise=${APP_COST_PRECISE:-off}
case $precise in
    on)
        # The private session's settings, as the menu item leaves them.
        mkdir -p "$XDG_CONFIG_HOME/quelvo"
        printf '[analysis]\nprecise=true\n' >"$XDG_CONFIG_HOME/quelvo/quelvo.conf"
        ;;
    off) ;;
    *) echo "APP_COST_PRECISE must be on or off" >&2; exit 2 ;;
esac
"$build/bench/quelvo_synth_raw" $((warmup + seconds + 20)) >"$run/music.raw"

# CPU time in nanoseconds from the scheduler's own accounting: the clock-tick
# counts in /proc/PID/stat are 10 ms samples, too coarse for threads that run
# for well under a millisecond at a time.
runtime() { cat "$@" 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
thread() { grep -lx "$1" /proc/"$app"/task/*/comm 2>/dev/null | head -n 1 | sed 's/comm$/schedstat/'; }

play() {
    pacat --playback --format=float32le --rate=48000 --channels=1 "$run/music.raw" &
    player=$!
}
stop_playing() {
    [ -n "$player" ] && kill "$player" 2>/dev/null || true
    wait "$player" 2>/dev/null || true
    player=""
}
window() { timeout 10 xdotool search --sync --onlyvisible --limit 1 --pid "$app" --name '^Quelvo$' 2>/dev/null | head -n 1; }

# One measurement: "total analysis capture" in % of one core.
measure() {
    situation=$1
    backend=$2
    play
    if [ -n "$backend" ]; then
        QT_QUICK_BACKEND=$backend "${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
    else
        "${QUELVO_APP:-$build/cli/quelvo}" >"$run/app.log" 2>&1 &
    fi
    app=$!
    pids="$app $player"
    sleep "$warmup"
    id=$(window)
    case $situation in
        closed)
            # The window's own close control, 21 points in and 15 down.
            xdotool mousemove --window "$id" 21 15 sleep 0.3 click 1 sleep 0.3 mousemove 0 0
            ;;
        minimised)
            xdotool windowminimize --sync "$id"
            ;;
        covered)
            xev -geometry 1280x800+0+0 >/dev/null 2>&1 &
            cover=$!
            pids="$pids $cover"
            sleep 1
            # xev names its window but not its process.
            cid=$(timeout 5 xdotool search --sync --onlyvisible --limit 1 --name '^Event Tester$' 2>/dev/null | head -n 1 || true)
            [ -n "$cid" ] && xdotool windowmove "$cid" 0 0 windowsize "$cid" 1280 800 windowraise "$cid"
            ;;
        silence)
            stop_playing
            ;;
    esac
    sleep 3
    analysis=$(thread quelvo.analysis)
    io=$(thread quelvo.io)
    t0=$(runtime /proc/"$app"/task/*/schedstat); a0=$(runtime "$analysis"); i0=$(runtime "$io")
    start=$(date +%s.%N)
    sleep "$seconds"
    t1=$(runtime /proc/"$app"/task/*/schedstat); a1=$(runtime "$analysis"); i1=$(runtime "$io")
    end=$(date +%s.%N)
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
    [ -n "$cover" ] && { kill "$cover" 2>/dev/null || true; wait "$cover" 2>/dev/null || true; cover=""; }
    stop_playing
    awk -v t0="$t0" -v t1="$t1" -v a0="$a0" -v a1="$a1" -v i0="$i0" -v i1="$i1" -v s="$start" -v e="$end" \
        'BEGIN { w = 1e9 * (e - s) / 100; printf "%.2f %.2f %.2f\n", (t1 - t0) / w, (a1 - a0) / w, (i1 - i0) / w }'
}

# Median of the runs, column by column.
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

row() {
    label=$1
    case " ${APP_COST_ROWS:-shown-software shown closed minimised covered silence} " in
        *" $2${3:+-$3} "*) ;;
        *) return 0 ;;
    esac
    : >"$run/rows"
    i=0
    while [ $i -lt "$runs" ]; do
        measure "$2" "$3" >>"$run/rows"
        i=$((i + 1))
    done
    total=$(cut -d' ' -f1 "$run/rows" | median)
    analysis=$(cut -d' ' -f2 "$run/rows" | median)
    capture=$(cut -d' ' -f3 "$run/rows" | median)
    printf '| %-44s | %6s %% | %6s %% | %6s %% | %s |\n' "$label" "$total" "$analysis" "$capture" \
        "$(cut -d' ' -f1 "$run/rows" | tr '\n' ' ' | sed 's/ $//')"
}

echo "median of $runs runs of $seconds s, % of one core, precise analysis $precise"
echo "| situation | quelvo | analysis thread | capture thread | runs |"
echo "|---|---|---|---|---|"
row "window shown, software scene graph" shown software
row "window shown, the renderer Quelvo picks" shown ""
row "window closed, tray item only" closed ""
row "window minimised" minimised ""
row "window fully covered" covered ""
row "nothing playing (silence)" silence ""
# The application rewrites its settings file: the choice must have held.
if [ "$precise" = on ] && ! grep -qx 'precise=true' "$XDG_CONFIG_HOME/quelvo/quelvo.conf"; then
    echo "warning: the settings no longer hold precise=true" >&2
fi
