#!/bin/sh
# Tempo accuracy of the standard and precise estimators on the tempo data
# set: Acc1 (within 4 %) and Acc2 (within 4 % of 1/3, 1/2, 1, 2 or 3 times the
# truth) on the development and held-out pieces, for each method and each
# step of the precise design, and the beat F-measure of the beats tracked at
# each one's tempo. Builds the data set first if it is missing
# (bench/tempo-set/make-temposet.sh).
# Its figures as measured on 17 December 2026, and what limits the precise
# tempo: bench/tempo-accuracy.md.
#
#   TEMPOSET_DIR  data set (default /tmp/quelvo-temposet)
#   BUILD_DIR     CMake build directory (default build-engine)
#   METHOD...     instead of the design steps (see bench/tempo_eval.cpp)
#   --misses      also list the precise method's misses
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TEMPOSET_DIR=${TEMPOSET_DIR:-/tmp/quelvo-temposet}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-engine}
export TEMPOSET_DIR

misses=""
if [ "${1:-}" = --misses ]; then
    misses=--misses
    shift
fi
[ -s "$TEMPOSET_DIR/manifest.tsv" ] || sh "$ROOT/bench/tempo-set/make-temposet.sh"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -DQUELVO_WITH_DESKTOP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" --target quelvo_tempo_eval >/dev/null
"$BUILD_DIR/bench/quelvo_tempo_eval" "$TEMPOSET_DIR/manifest.tsv" "$TEMPOSET_DIR/audio" --beats "$@" > "$TEMPOSET_DIR/results.tsv"
echo "$(cut -f5 "$TEMPOSET_DIR/manifest.tsv" | sort -u | wc -l) pieces, $(wc -l < "$TEMPOSET_DIR/manifest.tsv") files (original, degraded)"
python3 "$ROOT/bench/tempo-set/score.py" "$TEMPOSET_DIR/results.tsv" $misses
