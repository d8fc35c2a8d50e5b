#!/bin/sh
# Renders whole pieces for counting false restarts of the change detector:
# every MIDI file the tempo data set collected (bench/tempo-set), start to
# end, at most MAX_SECONDS each. The tempo data set keeps only 30 s of a
# piece; a detector that restarts inside a piece shows it over whole pieces.
#
#   TEMPOSET_DIR   the tempo data set, for its MIDI files (built when missing)
#   WHOLESET_DIR   where the audio goes (default /tmp/quelvo-wholeset)
#
# Output: $WHOLESET_DIR/audio/*.wav (mono, 44.1 kHz) and
# $WHOLESET_DIR/manifest.tsv with the columns  file  split(dev|heldout)  seconds
# The split is the tempo data set's: a third of the pieces, by a hash of the
# name, held out.
set -eu

TEMPOSET_DIR=${TEMPOSET_DIR:-/tmp/quelvo-temposet}
WHOLESET_DIR=${WHOLESET_DIR:-/tmp/quelvo-wholeset}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../data-set-common.sh"
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
MAX_SECONDS=360
# Shorter renders are jingles and fragments, not pieces.
MIN_SECONDS=20

[ -d "$TEMPOSET_DIR/src/mid" ] || TEMPOSET_DIR="$TEMPOSET_DIR" sh "$HERE/../tempo-set/make-temposet.sh"

mkdir -p "$WHOLESET_DIR/audio"
manifest="$WHOLESET_DIR/manifest.tsv"
tmp="$WHOLESET_DIR/render.wav"
: > "$manifest.new"
for path in "$TEMPOSET_DIR"/src/mid/*.mid; do
    piece=$(basename "$path" .mid)
    out="$WHOLESET_DIR/audio/$piece.wav"
    if [ ! -s "$out" ]; then
        fluidsynth -ni -q -g 0.5 -r 44100 -F "$tmp" "$SF2" "$path" >/dev/null 2>&1 || continue
        # The synthesiser's release tail and any silence after the last note
        # go: a piece ends where its sound does.
        sox -R -q -V1 "$tmp" -c 1 "$out" trim 0 "$MAX_SECONDS" reverse silence 1 0.1 -60d reverse gain -n -3 ||
            continue
    fi
    len=$(soxi -D "$out" 2>/dev/null || echo 0)
    if [ "$(echo "$len < $MIN_SECONDS" | bc)" = 1 ]; then
        continue
    fi
    if [ "$(hashnum "$piece" 3)" = 0 ]; then split=heldout; else split=dev; fi
    printf '%s\t%s\t%.1f\n' "$piece.wav" "$split" "$len" >> "$manifest.new"
done
rm -f "$tmp"
mv "$manifest.new" "$manifest"
echo "wholeset: $(wc -l < "$manifest") pieces, $(awk '{ s += $3 } END { printf "%.0f", s / 60 }' "$manifest") min in $WHOLESET_DIR"
