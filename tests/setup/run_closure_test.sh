#!/bin/sh
# Nothing on the run list pulls a sound server in through its dependencies
# (recommends are not installed). Reads Debian's package lists; exits 77
# (skipped) where apt has none.
#   run_closure_test.sh SOURCE_DIR
set -eu
run=$(sh "$1/scripts/install-deps.sh" --list run)
if ! apt-cache show cmake >/dev/null 2>&1; then
    echo "skipped: apt has no package lists (apt-get update)"
    exit 77
fi
# shellcheck disable=SC2086
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances $run | grep -v '^ ' | sort -u)
servers=$(printf '%s\n' "$closure" | grep -xE \
    'pulseaudio|pipewire|pipewire-pulse|pipewire-alsa|pipewire-jack|wireplumber|pipewire-media-session|jackd2?' \
    | tr '\n' ' ' || true)
if [ -n "$servers" ]; then
    echo "FAIL: the run list pulls in: $servers" >&2
    exit 1
fi
echo "run list: $(printf '%s\n' "$closure" | wc -l) packages with dependencies, no sound server"
