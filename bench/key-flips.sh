#!/bin/sh
# Flips of the shown precise key in the first 20 s of each piece, as
# estimated and as shown once it settles, on the original pieces of the key
# data set (bench/keyset/make-keyset.sh builds it when missing).
#
#   KEYSET_DIR  data set (default /tmp/quelvo-keyset)
#   BUILD_DIR   CMake build directory (default build)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEYSET_DIR=${KEYSET_DIR:-/tmp/quelvo-keyset}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
export KEYSET_DIR

[ -d "$KEYSET_DIR/audio" ] || sh "$ROOT/bench/keyset/make-keyset.sh"
cmake --build "$BUILD_DIR" --target quelvo_key_flips >/dev/null
# The originals only: the detuned and transposed copies are the same music.
find "$KEYSET_DIR/audio" -name '*.wav' ! -name '*.detune.wav' ! -name '*.transpose.wav' | sort |
    xargs "$BUILD_DIR/bench/quelvo_key_flips"
