#!/bin/sh
# Key accuracy of the standard and precise estimators on the key data set:
# exact accuracy and MIREX score (exact 1, fifth 0.5, relative 0.3, parallel
# 0.2) on the development and held-out pieces, for each method, then the
# reliability of the precise confidence. The steps of the precise design
# that were measured and left out: bench/key-accuracy.md.
# Builds the data set first if it is missing (bench/keyset/make-keyset.sh).
#
#   KEYSET_DIR  data set (default /tmp/quelvo-keyset)
#   BUILD_DIR   CMake build directory (default build-engine)
#   --learn     print key profiles averaged over the development pieces
#   --calibrate print the confidence constants fitted on the development pieces
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEYSET_DIR=${KEYSET_DIR:-/tmp/quelvo-keyset}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-engine}
export KEYSET_DIR

[ -s "$KEYSET_DIR/manifest.tsv" ] || sh "$ROOT/bench/keyset/make-keyset.sh"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DQUELVO_WITH_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target quelvo_key_eval >/dev/null
EVAL="$BUILD_DIR/bench/quelvo_key_eval"

case "${1:-}" in
    --learn|--calibrate)
        "$EVAL" "$KEYSET_DIR/manifest.tsv" "$KEYSET_DIR/audio" --split dev --profiles precise > "$KEYSET_DIR/profiles.tsv"
        if [ "$1" = --learn ]; then
            python3 "$ROOT/bench/keyset/score.py" --learn "$KEYSET_DIR/profiles.tsv"
        else
            python3 "$ROOT/bench/keyset/score.py" --calibrate "$KEYSET_DIR/profiles.tsv" "$KEYSET_DIR/manifest.tsv"
        fi
        exit 0 ;;
esac

"$EVAL" "$KEYSET_DIR/manifest.tsv" "$KEYSET_DIR/audio" > "$KEYSET_DIR/results.tsv"
echo "$(cut -f5 "$KEYSET_DIR/manifest.tsv" | sort -u | wc -l) pieces, $(wc -l < "$KEYSET_DIR/manifest.tsv") files (original, detuned, transposed)"
python3 "$ROOT/bench/keyset/score.py" "$KEYSET_DIR/results.tsv"
