#!/bin/sh
# Builds the key-estimation data set: real pieces with trusted keys, rendered
# from the MIDI files and ABC tunes that Debian packages ship, plus a
# detuned and a transposed copy of each.
#
#   KEYSET_DIR   where everything goes (default /tmp/quelvo-keyset); audio
#                never enters the repository.
#
# Output: $KEYSET_DIR/audio/*.wav (mono, 44.1 kHz, at most 45 s) and
# $KEYSET_DIR/manifest.tsv with the columns
#   file  split(dev|heldout)  tonic(0-11)  minor(0|1)  piece  variant  cents
# A piece's key is trusted only as midikey.py decides (stated signature that
# the notes confirm). The split is by piece, from a hash of its name: a third
# is held out, and a piece's copies share its split.
set -eu

KEYSET_DIR=${KEYSET_DIR:-/tmp/quelvo-keyset}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../data-set-common.sh"
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
PACKAGES="simutrans-data openttd-openmsx planetblupi-music-midi mma liquidwar-data abcmidi abcm2ps"
TOOLS="fluidsynth fluid-soundfont-gm sox abcmidi bc"

install_missing "$TOOLS"

src="$KEYSET_DIR/src"
mkdir -p "$src/debs" "$src/tree" "$src/mid" "$KEYSET_DIR/audio"
unpack_debs "$src/debs" "$src/tree" "$PACKAGES"

# Every MIDI file, named after its package path, and every ABC tune as its
# own MIDI file. Identical files count once.
copy_midi "$src/tree" "$src/mid"
cd "$src/tree"
find . -type f -name '*.abc' | sort | while read -r f; do
    base=$(basename "$f" .abc)
    for x in $(grep -a '^X:' "$f" | sed 's/X: *//; s/[^0-9].*//'); do
        abc2midi "$f" "$x" -o "$src/mid/abc_${base}_$x.mid" >/dev/null 2>&1 || true
    done
done
cd "$src/mid"
md5sum ./*.mid | sort | awk 'seen[$1]++ { print $2 }' | xargs -r rm -f

python3 "$HERE/midikey.py" ./*.mid > "$KEYSET_DIR/judged.tsv"

manifest="$KEYSET_DIR/manifest.tsv"
: > "$manifest.new"
tmp="$KEYSET_DIR/render.wav"
grep '^ok' "$KEYSET_DIR/judged.tsv" | while IFS="$(printf '\t')" read -r verdict tonic mode fit reason path; do
    piece=$(basename "$path" .mid)
    minor=0
    [ "$mode" = minor ] && minor=1
    out="$KEYSET_DIR/audio/$piece.wav"
    if [ ! -s "$out" ]; then
        fluidsynth -ni -q -g 0.5 -r 44100 -F "$tmp" "$SF2" "$path" >/dev/null 2>&1 || continue
        len=$(soxi -D "$tmp" 2>/dev/null || echo 0)
        # Shorter than 15 s is a fragment, not a piece; shorter tunes are
        # played again until 30 s.
        if [ "$(echo "$len < 15" | bc)" = 1 ]; then
            continue
        fi
        reps=0
        [ "$(echo "$len < 30" | bc)" = 1 ] && reps=1
        sox -R -q -V1 "$tmp" -c 1 "$out" repeat "$reps" trim 0 45 gain -n -3
    fi
    if [ "$(hashnum "$piece" 3)" = 0 ]; then split=heldout; else split=dev; fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$piece.wav" "$split" "$tonic" "$minor" "$piece" orig 0 >> "$manifest.new"

    # Detuned copy: 12..40 cents sharp or flat.
    c=$(( $(hashnum "$piece-c" 29) + 12 ))
    [ "$(hashnum "$piece-s" 2)" = 1 ] && c=$(( -c ))
    det="$KEYSET_DIR/audio/$piece.detune.wav"
    [ -s "$det" ] || sox -R -q -V1 "$out" "$det" pitch "$c"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$piece.detune.wav" "$split" "$tonic" "$minor" "$piece" detune "$c" >> "$manifest.new"

    # Transposed copy: -5..-1 or +1..+6 semitones, slightly detuned as well.
    s=$(( $(hashnum "$piece-t" 11) - 5 ))
    [ "$s" -ge 0 ] && s=$(( s + 1 ))
    extra=$(( $(hashnum "$piece-e" 21) - 10 ))
    tr="$KEYSET_DIR/audio/$piece.transpose.wav"
    [ -s "$tr" ] || sox -R -q -V1 "$out" "$tr" pitch $(( s * 100 + extra ))
    t2=$(( (tonic + s + 12) % 12 ))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$piece.transpose.wav" "$split" "$t2" "$minor" "$piece" transpose "$extra" >> "$manifest.new"
done
rm -f "$tmp"
mv "$manifest.new" "$manifest"
echo "keyset: $(cut -f5 "$manifest" | sort -u | wc -l) pieces, $(wc -l < "$manifest") files in $KEYSET_DIR" \
     "($(awk -F'\t' '$6 == "orig" && $2 == "dev"' "$manifest" | wc -l) dev, $(awk -F'\t' '$6 == "orig" && $2 == "heldout"' "$manifest" | wc -l) held out)"
