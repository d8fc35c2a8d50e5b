#!/bin/sh
# What the window shows when one piece follows another without a gap, with
# the change detector off and on, and how often it restarts inside whole
# pieces. Pairs are joined from the tempo data set's original pieces
# (bench/tempo-set); whole pieces are the data set's pieces with their
# degraded copies, and the full renders of bench/track-change/make-wholeset.sh.
# Both are built when missing.
#
#   SPLIT         dev or heldout (default dev); tune on dev only
#   TEMPOSET_DIR  tempo data set (default /tmp/quelvo-temposet)
#   WHOLESET_DIR  whole renders (default /tmp/quelvo-wholeset)
#   BUILD_DIR     CMake build directory (default build)
#   KEY           standard or precise: the key the window shows (default standard)
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SPLIT=${SPLIT:-dev}
TEMPOSET_DIR=${TEMPOSET_DIR:-/tmp/quelvo-temposet}
WHOLESET_DIR=${WHOLESET_DIR:-/tmp/quelvo-wholeset}
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
KEY=${KEY:-standard}
export TEMPOSET_DIR WHOLESET_DIR

[ -f "$TEMPOSET_DIR/manifest.tsv" ] || sh "$ROOT/bench/tempo-set/make-temposet.sh"
[ -f "$WHOLESET_DIR/manifest.tsv" ] || sh "$ROOT/bench/track-change/make-wholeset.sh"
cmake --build "$BUILD_DIR" --target quelvo_change_eval >/dev/null
eval_=$BUILD_DIR/bench/quelvo_change_eval
key=""
[ "$KEY" = precise ] && key=--precise

for detector in "" --detector; do
    if [ -n "$detector" ]; then state=on; else state=off; fi
    echo "== gapless pairs, $SPLIT, detector $state"
    # shellcheck disable=SC2086
    "$eval_" $key $detector pairs "$TEMPOSET_DIR/manifest.tsv" "$SPLIT" "$TEMPOSET_DIR/audio"
    echo
done

echo "== whole pieces, $SPLIT, detector on"
{
    awk -F'\t' -v s="$SPLIT" '$2 == s { print d "/audio/" $1 }' d="$TEMPOSET_DIR" "$TEMPOSET_DIR/manifest.tsv"
    awk -F'\t' -v s="$SPLIT" '$2 == s { print d "/audio/" $1 }' d="$WHOLESET_DIR" "$WHOLESET_DIR/manifest.tsv"
} | xargs "$eval_" $key --detector whole
