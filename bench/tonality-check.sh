#!/bin/sh
# Keys only where there are some: the precise key, with and without its
# tonality gate, on the key data set's pieces (bench/keyset), the non-tonal
# set and the mixed set (bench/tonality). Prints, per kind of file, how often
# a key shows and how tonal the files measure, the share of non-tonal files
# without a key (or below 0.3), the reliability of the confidence on
# held-out and non-tonal files together, and the accuracy tables of
# bench/key-accuracy.sh. Builds the sets first if they are missing.
#
#   KEYSET_DIR    key data set (default /tmp/quelvo-keyset)
#   TONALITY_DIR  non-tonal and mixed sets (default /tmp/quelvo-tonality)
#   BUILD_DIR     CMake build directory (default build-engine)
#   arguments     methods for quelvo_key_eval instead of the two above
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEYSET_DIR=${KEYSET_DIR:-/tmp/quelvo-keyset}
TONALITY_DIR=${TONALITY_DIR:-/tmp/quelvo-tonality}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-engine}
export KEYSET_DIR TONALITY_DIR

[ -s "$KEYSET_DIR/manifest.tsv" ] || sh "$ROOT/bench/keyset/make-keyset.sh"
[ -s "$TONALITY_DIR/nontonal.tsv" ] || sh "$ROOT/bench/tonality/make-nontonal.sh"
[ -s "$TONALITY_DIR/mixed.tsv" ] || sh "$ROOT/bench/tonality/make-mixed.sh"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DQUELVO_WITH_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target quelvo_key_eval >/dev/null
EVAL="$BUILD_DIR/bench/quelvo_key_eval"

# One manifest with absolute paths, read from "/".
all="$TONALITY_DIR/all.tsv"
{
    awk -v d="$KEYSET_DIR/audio/" 'BEGIN { FS = OFS = "\t" } { $1 = d $1; print }' "$KEYSET_DIR/manifest.tsv"
    awk -v d="$TONALITY_DIR/nontonal/" 'BEGIN { FS = OFS = "\t" } { $1 = d $1; print }' "$TONALITY_DIR/nontonal.tsv"
    awk -v d="$TONALITY_DIR/mixed/" 'BEGIN { FS = OFS = "\t" } { $1 = d $1; print }' "$TONALITY_DIR/mixed.tsv"
} > "$all"
if [ $# -eq 0 ]; then
    set -- precise "ungated=tmin=0,tshow=0,tfull=0"
fi
"$EVAL" "$all" / "$@" > "$TONALITY_DIR/results.tsv"
python3 "$ROOT/bench/keyset/score.py" "$TONALITY_DIR/results.tsv"
