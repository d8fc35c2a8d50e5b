#!/bin/sh
# Runs the sanitized fuzzer of quelvo-analyze's inputs for longer than the
# 30 s of `make test`:
#
#   tests/fuzz/run.sh SECONDS [SEED]
#
# Builds the quelvo_fuzz target in $BUILD (default: build) first. Without a
# SEED a fresh one is drawn, so that runs explore different inputs; the seed
# is printed and replays the same inputs. A finding stops the run and leaves
# its input as crash-* in $BUILD/tests/fuzz.
#
# The seed files in tests/fuzz/corpus are a short tone (220 Hz, a decaying
# 277 Hz) written by libsndfile at 8 kHz as 16-bit WAV, stereo float WAV,
# 24-bit AIFF, FLAC, MP3, Ogg/Vorbis, and as raw little-endian floats.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS [SEED]" >&2
    exit 2
fi
seconds=$1
seed=${2:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target quelvo_fuzz -j"${JOBS:-2}" >/dev/null
exec "$build/tests/fuzz/quelvo_fuzz" "$seconds" "$here/corpus" "$seed" "$build/tests/fuzz"
