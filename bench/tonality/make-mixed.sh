#!/bin/sh
# Builds the mixed set: held-out pieces of the key data set with speech of
# the non-tonal set, 30 s each, one 10 dB below the other (by RMS level):
# music under speech, and speech under music. Needs both sets
# (bench/keyset/make-keyset.sh, bench/tonality/make-nontonal.sh).
#
#   KEYSET_DIR    the key data set (default /tmp/quelvo-keyset)
#   TONALITY_DIR  the non-tonal set, and where this one goes
#                 (default /tmp/quelvo-tonality)
#
# Output: $TONALITY_DIR/mixed/*.wav and $TONALITY_DIR/mixed.tsv in the key
# data set's manifest columns, with the music's key and the variant
# "music-under-speech" or "speech-under-music"; split "mixed".
set -eu

KEYSET_DIR=${KEYSET_DIR:-/tmp/quelvo-keyset}
TONALITY_DIR=${TONALITY_DIR:-/tmp/quelvo-tonality}
PIECES=${PIECES:-8}
out="$TONALITY_DIR/mixed"
work="$TONALITY_DIR/work"
mkdir -p "$out" "$work"
manifest="$TONALITY_DIR/mixed.tsv"
: > "$manifest.new"

rms() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }

# level IN OUT DB: IN at DB dB RMS, mono, 30 s.
level() {
    sox -R -q -V1 "$1" -r 44100 -c 1 "$work/lv.wav" trim 0 30
    g=$(echo "$3 - $(rms "$work/lv.wav")" | bc)
    sox -R -q -V1 "$work/lv.wav" "$2" gain "$g"
}

speeches=$(ls "$TONALITY_DIR"/nontonal/speech_*.wav)
n=$(echo "$speeches" | wc -l)
i=0
awk -F'\t' '$2 == "heldout" && $6 == "orig"' "$KEYSET_DIR/manifest.tsv" | head -n "$PIECES" |
while IFS="$(printf '\t')" read -r file split tonic minor piece variant cents; do
    speech=$(echo "$speeches" | sed -n "$((i % n + 1))p")
    i=$((i + 1))
    level "$KEYSET_DIR/audio/$file" "$work/m0.wav" -20
    level "$KEYSET_DIR/audio/$file" "$work/m1.wav" -30
    level "$speech" "$work/s0.wav" -20
    level "$speech" "$work/s1.wav" -30
    sox -R -q -V1 -m "$work/m1.wav" "$work/s0.wav" "$out/$piece.music-under-speech.wav"
    sox -R -q -V1 -m "$work/m0.wav" "$work/s1.wav" "$out/$piece.speech-under-music.wav"
    for v in music-under-speech speech-under-music; do
        printf '%s\tmixed\t%s\t%s\t%s\t%s\t0\n' "$piece.$v.wav" "$tonic" "$minor" "$piece" "$v" >> "$manifest.new"
    done
done
mv "$manifest.new" "$manifest"
echo "mixed: $(wc -l < "$manifest") files in $out"
