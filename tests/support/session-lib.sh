# Shell functions shared by the test session scripts (sourced, not run).
# Each background process is started in a session of its own with its PID in
# RUNDIR/NAME.pid and its output in RUNDIR/NAME.log; it is stopped by that PID
# only, and only while the PID still belongs to the program that was started.

# True while the process lives; a zombie (nobody reaped it) counts as gone.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
    [ "$state" != Z ]
}

# wait_for TENTHS COMMAND...: runs COMMAND every 0.1 s until it succeeds,
# for at most TENTHS tenths of a second of wall time (a slow try counts with
# its own length); false if it never did.
wait_for() {
    deadline=$(($(date +%s%N) / 100000000 + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $(($(date +%s%N) / 100000000)) -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# start_bg RUNDIR NAME COMMAND...: starts COMMAND in the background, detached
# from the caller's terminal and output, so that CTest need not wait for it.
start_bg() {
    dir=$1
    name=$2
    shift 2
    setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
    echo $! >"$dir/$name.pid"
}

# stop_pid RUNDIR NAME COMM: stops the process of RUNDIR/NAME.pid if its
# command name is COMM (TERM, then KILL after 5 s); waits until it is gone.
stop_pid() {
    [ -f "$1/$2.pid" ] || return 0
    pid=$(cat "$1/$2.pid")
    rm -f "$1/$2.pid"
    [ -n "$pid" ] || return 0
    [ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" = "$3" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait_for 50 sh -c "! kill -0 $pid || grep -q '^State:.*Z' /proc/$pid/status" && return 0
    echo "$2 (PID $pid) did not end on TERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait_for 20 sh -c "! kill -0 $pid || grep -q '^State:.*Z' /proc/$pid/status" || true
}

# running RUNDIR NAME: whether the process NAME started by start_bg lives.
running() {
    [ -f "$1/$2.pid" ] && alive "$(cat "$1/$2.pid")"
}

# fail_with RUNDIR MESSAGE LOGNAME...: says what failed, shows the named logs.
fail_with() {
    dir=$1
    echo "$2" >&2
    shift 2
    for name in "$@"; do
        [ -f "$dir/$name.log" ] || continue
        echo "--- $name.log" >&2
        tail -n 40 "$dir/$name.log" >&2
    done
}
