#!/bin/sh
# Builds the tempo data set: pieces with a trusted constant tempo and beat
# grid, rendered from the MIDI files and ABC tunes that Debian packages ship
# (the same sources as bench/keyset), excerpts of the recorded songs of a
# rhythm game whose charts give each song's beat grid, plus one degraded copy
# of each file.
#
#   TEMPOSET_DIR  where everything goes (default /tmp/quelvo-temposet); audio
#                 never enters the repository.
#
# Output: $TEMPOSET_DIR/audio/*.wav (mono, 44.1 kHz, 30 s),
# $TEMPOSET_DIR/beats/*.txt (the beat times of each file, one a line, "*"
# marking a downbeat) and $TEMPOSET_DIR/manifest.tsv with the columns
#   file  split(dev|heldout)  bpm  beats_per_bar  piece  variant
# The tempo is the MIDI file's tempo map read in the beat of its metre, as
# miditempo.py decides (for a recorded song, its chart's tempo map, which the
# game plays in time with the recording from its first sample); an ABC tune
# counts only with a Q: field (without one its tempo is the converter's
# default, not the tune's). The split is by piece, from a hash of its name:
# a third is held out, and a piece's copies and excerpts share its split.
# The degraded copy adds reverb, a band limit, noise and a tempo change of
# 2..5 % (its truth scaled to match).
set -eu

TEMPOSET_DIR=${TEMPOSET_DIR:-/tmp/quelvo-temposet}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../data-set-common.sh"
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
PACKAGES="simutrans-data openttd-openmsx planetblupi-music-midi mma liquidwar-data abcmidi abcm2ps"
SONG_PACKAGES="fretsonfire-songs-muldjord fretsonfire-songs-sectoid"
TOOLS="fluidsynth fluid-soundfont-gm sox abcmidi bc"
SECONDS_KEPT=30
# Where the excerpts of a recorded song start (s): its opening, and two later
# passages, so that a song is not judged by its intro alone.
SONG_EXCERPTS="0 60 120"
# Generated accompaniment examples all sit at the sequencer's 120 BPM; a few
# of them are enough.
MAX_ACCOMPANIMENT=8

install_missing "$TOOLS"

src="$TEMPOSET_DIR/src"
mkdir -p "$src/debs" "$src/tree" "$src/mid" "$TEMPOSET_DIR/audio" "$TEMPOSET_DIR/beats"
unpack_debs "$src/debs" "$src/tree" "$PACKAGES"
# Apart, so that the charts are not rendered as pieces.
mkdir -p "$src/song-debs" "$src/songs"
unpack_debs "$src/song-debs" "$src/songs" "$SONG_PACKAGES"

# Every MIDI file, named after its package path, and every ABC tune with a
# tempo as its own MIDI file. Identical files count once.
copy_midi "$src/tree" "$src/mid"
cd "$src/tree"
find . -type f -name '*.abc' | sort | while read -r f; do
    base=$(basename "$f" .abc)
    for x in $(grep -a '^X:' "$f" | sed 's/X: *//; s/[^0-9].*//'); do
        # The tune's header: from its X: line to the first line of music.
        if awk -v x="$x" '/^X:/ { on = ($0 ~ "^X: *" x "([^0-9]|$)") } on && /^Q:/ { q = 1 } on && /^K:/ { exit } END { exit !q }' "$f"; then
            abc2midi "$f" "$x" -o "$src/mid/abc_${base}_$x.mid" >/dev/null 2>&1 || true
        fi
    done
done
cd "$src/mid"
md5sum ./*.mid | sort | awk 'seen[$1]++ { print $2 }' | xargs -r rm -f
kept=0
for f in mma_*.mid doc_mma_*.mid; do
    [ -e "$f" ] || continue
    if [ "$(hashnum "$f" 4)" != 0 ] || [ "$kept" -ge "$MAX_ACCOMPANIMENT" ]; then
        rm -f "$f"
    else
        kept=$((kept + 1))
    fi
done

python3 "$HERE/miditempo.py" --beats "$SECONDS_KEPT" ./*.mid > "$TEMPOSET_DIR/judged.tsv"

manifest="$TEMPOSET_DIR/manifest.tsv"
: > "$manifest.new"
tmp="$TEMPOSET_DIR/render.wav"

# add NAME PIECE BPM PER_BAR: lists audio/NAME.wav (its beats already in
# beats/NAME.txt) and adds its degraded copy: hall reverb, a telephone-like
# or muffled band, pink noise peaking 30..40 dB below the music's peak
# (louder noise has a steady pulse of its own, near 118 BPM, that takes over
# quiet pieces), and 2..5 % faster or slower.
add() {
    out="$TEMPOSET_DIR/audio/$1.wav"
    if [ "$(hashnum "$2" 3)" = 0 ]; then split=heldout; else split=dev; fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1.wav" "$split" "$3" "$4" "$2" orig >> "$manifest.new"
    pct=$(( $(hashnum "$1-t" 4) + 2 ))
    [ "$(hashnum "$1-s" 2)" = 1 ] && pct=$(( -pct ))
    factor=$(echo "scale=4; 1 + $pct / 100" | bc)
    if [ "$(hashnum "$1-b" 2)" = 1 ]; then band="sinc 300-3400"; else band="lowpass 2500"; fi
    snr=$(( $(hashnum "$1-n" 11) + 30 ))
    deg="$TEMPOSET_DIR/audio/$1.degraded.wav"
    if [ ! -s "$deg" ]; then
        # shellcheck disable=SC2086
        sox -R -q -V1 "$out" "$tmp" reverb 60 $band tempo -m "$factor" gain -n -3
        sox -R -q -V1 -n -r 44100 -c 1 "$TEMPOSET_DIR/noise.wav" synth "$(soxi -D "$tmp")" pinknoise gain -n "-$snr"
        sox -R -q -V1 -m "$tmp" "$TEMPOSET_DIR/noise.wav" "$deg" gain -n -3
    fi
    awk -v f="$factor" '{ star = sub(/\*$/, ""); printf "%.4f%s\n", $1 / f, star ? "*" : "" }' \
        "$TEMPOSET_DIR/beats/$1.txt" > "$TEMPOSET_DIR/beats/$1.degraded.txt"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1.degraded.wav" "$split" \
        "$(echo "scale=4; $3 * $factor" | bc)" "$4" "$2" degraded >> "$manifest.new"
}

grep -A1 '^ok' "$TEMPOSET_DIR/judged.tsv" | grep -v '^--' | paste - - |
while IFS="$(printf '\t')" read -r verdict bpm perbar metre path _ beats; do
    piece=$(basename "$path" .mid)
    out="$TEMPOSET_DIR/audio/$piece.wav"
    if [ ! -s "$out" ]; then
        # Only the excerpt is rendered (with 2 s to spare for the release).
        python3 "$HERE/miditempo.py" --cut $((SECONDS_KEPT + 2)) "$path" "$src/cut.mid" || continue
        fluidsynth -ni -q -g 0.5 -r 44100 -F "$tmp" "$SF2" "$src/cut.mid" >/dev/null 2>&1 || continue
        len=$(soxi -D "$tmp" 2>/dev/null || echo 0)
        # The excerpt must be whole: a shorter render is a fragment.
        if [ "$(echo "$len < $SECONDS_KEPT" | bc)" = 1 ]; then
            continue
        fi
        sox -R -q -V1 "$tmp" -c 1 "$out" trim 0 "$SECONDS_KEPT" gain -n -3
    fi
    echo "$beats" | tr ',' '\n' > "$TEMPOSET_DIR/beats/$piece.txt"
    add "$piece" "$piece" "$bpm" "$perbar"
done

# The recorded songs: the band's mix (song.ogg) with the lead guitar the game
# plays along (guitar.ogg), in excerpts at SONG_EXCERPTS, each with the beats
# of its span. A chart shifted against its recording (a "delay" in
# song.ini) has no known offset here and is left out.
find "$src/songs" -name notes.mid | sort | while read -r chart; do
    dir=$(dirname "$chart")
    grep -qi '^ *delay *= *[1-9-]' "$dir/song.ini" 2>/dev/null && continue
    piece=fretsonfire_$(basename "$(dirname "$dir")")_$(basename "$dir" | tr 'A-Z ' 'a-z_')
    python3 "$HERE/miditempo.py" --beats 100000 "$chart" > "$src/chart.tsv"
    read -r verdict bpm perbar _ < "$src/chart.tsv"
    [ "$verdict" = ok ] || continue
    sox -R -q -V1 -m "$dir/song.ogg" "$dir/guitar.ogg" -r 44100 -c 1 "$src/song.wav"
    len=$(soxi -D "$src/song.wav")
    for at in $SONG_EXCERPTS; do
        [ "$(echo "$at + $SECONDS_KEPT <= $len" | bc)" = 1 ] || continue
        name=$(printf '%s_at%03d' "$piece" "$at")
        [ -s "$TEMPOSET_DIR/audio/$name.wav" ] ||
            sox -R -q -V1 "$src/song.wav" "$TEMPOSET_DIR/audio/$name.wav" trim "$at" "$SECONDS_KEPT" gain -n -3
        sed -n '2s/^beats\t//p' "$src/chart.tsv" | tr ',' '\n' |
            awk -v at="$at" -v n="$SECONDS_KEPT" '{ star = sub(/\*$/, ""); t = $1 - at
                if (t >= 0 && t < n) printf "%.4f%s\n", t, star ? "*" : "" }' > "$TEMPOSET_DIR/beats/$name.txt"
        add "$name" "$piece" "$bpm" "$perbar"
    done
done
rm -f "$tmp" "$TEMPOSET_DIR/noise.wav"
mv "$manifest.new" "$manifest"
echo "temposet: $(cut -f5 "$manifest" | sort -u | wc -l) pieces, $(wc -l < "$manifest") files in $TEMPOSET_DIR" \
     "($(awk -F'\t' '$2 == "dev" { print $5 }' "$manifest" | sort -u | wc -l) dev, $(awk -F'\t' '$2 == "heldout" { print $5 }' "$manifest" | sort -u | wc -l) held out)"
