# Sourced by the benchmark scripts that run the application: a private sound
# server and display inside a fresh directory, and a trap that stops them,
# every process whose PID is in $pids, and removes the directory on exit.
#
#   here=REPO; . "$here/bench/session.sh"; session_start NAME
#   ... "$run" is the directory; add background PIDs to $pids ...
pids=""
run=""

session_stop() {
    trap '' PIPE  # a closed output must not cut the clean-up short
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    "$here/tests/support/x-session.sh" stop "$run/x" || true
    "$here/tests/support/pulse-server.sh" stop "$run/p" || true
    rm -rf "$run"
}

session_start() {
    run=$(mktemp -d "/tmp/quelvo-$1.XXXXXX")
    trap session_stop EXIT
    trap 'exit 1' HUP INT PIPE TERM
    eval "$("$here/tests/support/pulse-server.sh" start "$run/p")"
    eval "$("$here/tests/support/x-session.sh" start "$run/x")"
}
