#!/bin/sh
# How soon the live window follows a change of track in a media player. mpv
# with its MPRIS script plays a playlist of three synthetic tracks gapless:
# A (C major, 96 BPM, 30 s), B (F-sharp minor, 128 BPM, 30 s), A again;
# A ends into B without a gap, and halfway through B `playerctl next` skips
# to A. Quelvo runs with its window shown and QUELVO_PRINT_SHOWN set, so that
# it prints each change of the key and tempo it shows with the wall clock;
# the moment of each change is when mpv announces the new track on the bus
# (dbus-monitor's own time stamp). For each change it reads:
#
#   key     seconds until the new track's key is shown
#   tempo   seconds until a tempo is shown again after the change cleared it
#           (or, if it was never cleared, until the new track's tempo shows)
#   prev    whether the previous track's tempo (the one shown at the change)
#           was shown after the change: still shown 1.5 s after it (it was
#           never cleared), or shown again once cleared
#
# and prints one table over all runs: median and max, and how many changes
# never showed the key or a tempo within WINDOW seconds (default 14).
#
#   bench/track-follow.sh BUILD_DIR [RUNS] [SESSIONS]
#
# RUNS per session (default 3); SESSIONS: "x11-pulse wayland-pipewire" (the
# default) or either alone. QUELVO_APP=/path/to/quelvo measures another build
# of the application (it must know QUELVO_PRINT_SHOWN).
set -eu
build=$(cd "${1:?usage: track-follow.sh BUILD_DIR [RUNS] [SESSIONS]}" && pwd)
runs=${2:-3}
sessions=${3:-x11-pulse wayland-pipewire}
window=${WINDOW:-14}
here=$(cd "$(dirname "$0")/.." && pwd)
support=$here/tests/support
app_bin=${QUELVO_APP:-$build/cli/quelvo}

script=""
for s in /usr/lib/mpv-mpris/mpris.so /etc/mpv/scripts/mpris.so; do
    [ -f "$s" ] && script=$s && break
done
[ -n "$script" ] || { echo "track-follow.sh: the mpv-mpris script is not installed" >&2; exit 1; }

top=$(mktemp -d /tmp/quelvo-follow.XXXXXX)
pids=""
session=""
run=""

stop_session() {
    [ -n "$run" ] || return 0
    case $session in
        x11-pulse)
            "$support/x-session.sh" stop "$run/x" >/dev/null 2>&1 || true
            "$support/pulse-server.sh" stop "$run/p" >/dev/null 2>&1 || true
            ;;
        wayland-pipewire)
            sh "$support/wayland-session.sh" stop "$run/w" >/dev/null 2>&1 || true
            sh "$support/pipewire-server.sh" stop "$run/s" >/dev/null 2>&1 || true
            ;;
    esac
    rm -rf "$run"
    run=""
}

stop_pids() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do
        # Bounded: TERM, then KILL after 5 s.
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=""
}

clean_up() {
    trap '' PIPE
    stop_pids
    stop_session
    rm -rf "$top"
}
trap clean_up EXIT
trap 'exit 1' HUP INT PIPE TERM

# The tracks: raw samples from the repository's synth, as WAV.
render() {
    "$build/bench/quelvo_synth_raw" 30 "$2" "$3" |
        sox -q -t raw -r 48000 -e floating-point -b 32 -c 1 - "$top/$1.wav"
}
render a 96 c-major
render b 128 fs-minor
# name, key shown, tempo
printf 'a C 96\nb F\342\231\257m 128\n' >"$top/truth"

start_session() {
    session=$1
    # Short: the socket paths must fit in 107 bytes.
    run=$(mktemp -d /tmp/qf.XXXXXX)
    case $session in
        x11-pulse)
            eval "$("$support/pulse-server.sh" start "$run/p")"
            eval "$("$support/x-session.sh" start "$run/x")"
            ;;
        wayland-pipewire)
            eval "$(sh "$support/pipewire-server.sh" start "$run/s")"
            eval "$(sh "$support/wayland-session.sh" start "$run/w")"
            ;;
        *) echo "track-follow.sh: unknown session $session" >&2; exit 2 ;;
    esac
}

# One run: writes RUN/shown (time key bpm) and RUN/tracks (time name).
one_run() {
    dir=$1
    mkdir -p "$dir/config" "$dir/data"
    dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',path='/org/mpris/MediaPlayer2'" \
        >"$dir/monitor.log" 2>/dev/null &
    monitor=$!
    XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data QUELVO_PRINT_SHOWN=1 \
        "$app_bin" >/dev/null 2>"$dir/app.log" &
    app=$!
    pids="$monitor $app"
    sleep 3
    mpv --no-config --script="$script" --no-video --no-terminal --ao=pulse --idle=no \
        --msg-level=all=warn --gapless-audio=yes -- "$top/a.wav" "$top/b.wav" "$top/a.wav" \
        >"$dir/mpv.log" 2>&1 &
    player=$!
    pids="$pids $player"
    # A (30 s) ends into B; halfway through B, skip.
    sleep 45
    timeout 5 playerctl --player=mpv next || echo "track-follow.sh: playerctl next failed" >&2
    sleep $((window + 1))
    stop_pids
    grep '^shown ' "$dir/app.log" | cut -d' ' -f2- >"$dir/shown" || true
    awk '
        /^signal time=/ { t = $2; sub("time=", "", t); url = 0; next }
        /string "xesam:url"/ { url = 1; next }
        url && /variant/ && /string "/ {
            u = $0; sub(/.*string "/, "", u); sub(/".*/, "", u)
            n = u; sub(/.*\//, "", n); sub(/\.wav$/, "", n)
            print t, n; url = 0
        }' "$dir/monitor.log" >"$dir/tracks"
}

# Each announcement of another track after the first: "situation key tempo
# prev", the times in seconds ("-" when never within the window), prev 0/1.
changes() {
    awk -v win="$window" -v truth="$top/truth" -v shown="$1/shown" '
        function abs(x) { return x < 0 ? -x : x }
        function near(v, b) { return v != "" && abs(v - b) <= 0.03 * b }
        BEGIN {
            while ((getline l < truth) > 0) { split(l, f, " "); key[f[1]] = f[2]; bpm[f[1]] = f[3] }
            while ((getline l < shown) > 0) { split(l, f, " "); n++; st[n] = f[1]; sk[n] = f[2]; sb[n] = (f[3] ~ /^[0-9.]+$/) ? f[3] : "" }
        }
        # mpv may announce a track more than once.
        $2 == last { next }
        {
            t = $1; name = $2; last = name; changes++
            if (changes == 1) next
            situation = (changes == 2) ? "gapless" : "skip"
            # What was shown at the change.
            before = ""
            for (i = 1; i <= n && st[i] <= t; i++) before = sb[i]
            k = "-"; tp = "-"; cleared = 0; p = 0
            # The tempo shown for the previous track, whatever it was.
            shownprev = ""
            if (before != "" && !near(before, bpm[name])) {
                p = 1  # until it is cleared within 1.5 s
                shownprev = before
            }
            for (i = 1; i <= n; i++) {
                if (st[i] <= t || st[i] > t + win) continue
                d = st[i] - t
                if (k == "-" && sk[i] == key[name]) k = sprintf("%.2f", d)
                if (sb[i] == "") { if (!cleared && d <= 1.5) p = 0; cleared = 1; continue }
                if (tp == "-" && (cleared || near(sb[i], bpm[name]))) tp = sprintf("%.2f", d)
                if (cleared && shownprev != "" && sb[i] == shownprev && !near(sb[i], bpm[name])) p = 1
            }
            print situation, k, tp, p
        }' "$1/tracks"
}

for session in $sessions; do
    start_session "$session"
    n_run=1
    while [ "$n_run" -le "$runs" ]; do
        one_run "$run/$n_run"
        changes "$run/$n_run" | sed "s/^/$session /" >>"$top/results"
        if [ -n "${KEEP_LOGS:-}" ]; then
            mkdir -p "$KEEP_LOGS/$session.$n_run"
            cp "$run/$n_run/shown" "$run/$n_run/tracks" "$run/$n_run/app.log" "$KEEP_LOGS/$session.$n_run/"
        fi
        n_run=$((n_run + 1))
    done
    stop_session
done

# median/max of a column of times; "-" entries count as never.
summary() {
    awk -v s="$1" -v c="$2" -v col="$3" '
        $1 == s && $2 == c { if ($col == "-") never++; else v[++n] = $col }
        END {
            if (n == 0) { printf "- / - (never %d)", never; exit }
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
            m = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "%.2f / %.2f", m, v[n]
            if (never) printf " (never %d)", never
        }' "$top/results"
}

echo "seconds after mpv announced the track on MPRIS; $runs run(s) per session; targets: key <= 1.5 s, tempo <= 6 s, previous tempo never"
echo "| session | situation | key shown after (median / max s) | tempo shown after (median / max s) | previous tempo shown after the change |"
echo "|---|---|---|---|---|"
for session in $sessions; do
    for situation in gapless skip; do
        label="gapless change"
        [ "$situation" = skip ] && label="skip (playerctl next)"
        count=$(awk -v s="$session" -v c="$situation" '$1 == s && $2 == c { n++; p += $5 } END { printf "%d of %d", p, n }' "$top/results")
        printf '| %s | %s | %s | %s | %s |\n' "$session" "$label" \
            "$(summary "$session" "$situation" 3)" "$(summary "$session" "$situation" 4)" "$count"
    done
done
