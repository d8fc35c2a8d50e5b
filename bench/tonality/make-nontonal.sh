#!/bin/sh
# Builds the set of sounds without a key: synthetic speech in several voices
# and languages, noise colours, drum-kit loops with no pitched note, applause
# and crowd babble. Every file is mono, 44.1 kHz, 30 s.
#
#   TONALITY_DIR  where everything goes (default /tmp/quelvo-tonality);
#                 audio never enters the repository.
#
# Output: $TONALITY_DIR/nontonal/*.wav and $TONALITY_DIR/nontonal.tsv, in the
# key data set's manifest columns with tonic -1 (no key):
#   file  split  tonic  minor  piece  variant  cents
# The split is "none": nothing here is used to tune, only to check.
set -eu

TONALITY_DIR=${TONALITY_DIR:-/tmp/quelvo-tonality}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../data-set-common.sh"
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
TOOLS="espeak-ng fluidsynth fluid-soundfont-gm sox"

install_missing "$TOOLS"

out="$TONALITY_DIR/nontonal"
work="$TONALITY_DIR/work"
mkdir -p "$out" "$work"
manifest="$TONALITY_DIR/nontonal.tsv"
: > "$manifest.new"
add() { printf '%s\tnone\t-1\t0\t%s\t%s\t0\n' "$1.wav" "$1" "$2" >> "$manifest.new"; }

# fit IN OUT: mono 44.1 kHz, looped up to and cut at 30 s, peak at -3 dB.
fit() {
    sox -R -q -V1 "$1" -r 44100 -c 1 "$work/fit.wav" gain -n -3
    len=$(soxi -D "$work/fit.wav")
    reps=$(echo "30 / $len" | bc)
    sox -R -q -V1 "$work/fit.wav" "$2" repeat "$reps" trim 0 30
}

# Speech: paragraphs in the voice's language, read in one go.
cat > "$work/en.txt" <<'TEXT'
Good morning and welcome back to the programme. Today we talk about how small towns keep their
libraries open when budgets shrink, and what volunteers can and cannot do. Our first guest has run
a reading room in a former railway station for eleven years. She says the hardest part is not the
money but the heating bill in January, and the second hardest is finding people who will come on
a Tuesday afternoon. Later in the hour we take your calls about the new bus timetable, which
changed on Monday without much warning. If you missed the connection at the market square this
week, you were not alone. First, though, the news and the weather for the weekend ahead.
TEXT
cat > "$work/de.txt" <<'TEXT'
Guten Abend, meine Damen und Herren. Der Stadtrat hat heute über den Neubau der Brücke beraten
und die Entscheidung noch einmal vertagt. Die Kosten sind seit dem letzten Jahr deutlich gestiegen,
und viele Anwohner fragen sich, wie lange die Umleitung noch bestehen bleibt. Im Anschluss sprechen
wir mit einer Ingenieurin, die seit zwanzig Jahren Brücken in der Region prüft, und danach folgt
der Wetterbericht für das Wochenende mit Regen im Norden und Sonne im Süden.
TEXT
cat > "$work/fr.txt" <<'TEXT'
Bonsoir à toutes et à tous. Ce soir, nous parlons des jardins partagés qui se multiplient dans les
quartiers, des règles qui les organisent et des conflits qui naissent parfois autour d'un arrosoir.
Notre invité cultive une parcelle depuis six ans et il nous explique comment les voisins se sont
mis d'accord sur les horaires, les outils et la récolte. Ensuite, place au débat sur les transports
en commun et les nouveaux tarifs qui entrent en vigueur le mois prochain.
TEXT
cat > "$work/es.txt" <<'TEXT'
Buenas tardes y bienvenidos. Hoy hablamos de la temporada de lluvias, que este año llegó antes de
lo previsto, y de cómo los agricultores del valle han cambiado sus planes de siembra. Nuestra
invitada dirige una cooperativa desde hace quince años y nos cuenta qué funciona y qué no cuando el
tiempo cambia de un día para otro. Después repasamos las noticias locales y la agenda cultural del
fin de semana, con conciertos, teatro y un mercado de libros antiguos en la plaza mayor.
TEXT
cp "$work/en.txt" "$work/en-us.txt"
# voice text-language: languages and variants of male, female and odd voices.
for v in en+m3:en en-us+f2:en-us de+m1:de de+f4:de fr+m4:fr fr+f3:fr es+m2:es es+f1:es \
         en+whisper:en en-us+croak:en it+m5:en ru+m7:en pl+f5:en hi+m6:en; do
    voice=${v%%:*}
    text=${v#*:}
    name=speech_$(echo "$voice" | tr '+' '_')
    [ -s "$out/$name.wav" ] || {
        espeak-ng -v "$voice" -s 165 -w "$work/speech.wav" -f "$work/$text.txt"
        fit "$work/speech.wav" "$out/$name.wav"
    }
    add "$name" speech
done

# Noise colours, steady and with a slow swell, and two bands.
for c in whitenoise pinknoise brownnoise; do
    name=noise_$c
    [ -s "$out/$name.wav" ] || sox -R -q -V1 -n -r 44100 -c 1 "$out/$name.wav" synth 30 "$c" gain -n -6
    add "$name" noise
    name=noise_${c}_swell
    [ -s "$out/$name.wav" ] || sox -R -q -V1 -n -r 44100 -c 1 "$out/$name.wav" synth 30 "$c" tremolo 0.3 60 gain -n -6
    add "$name" noise
done
for band in 300-3000 80-800; do
    name=noise_band_$band
    [ -s "$out/$name.wav" ] || sox -R -q -V1 -n -r 44100 -c 1 "$out/$name.wav" synth 30 pinknoise sinc "$band" gain -n -6
    add "$name" noise
done

# Drum-kit loops rendered from MIDI percussion tracks.
python3 "$HERE/drums.py" "$work/drums"
for m in "$work"/drums/*.mid; do
    name=$(basename "$m" .mid)
    [ -s "$out/$name.wav" ] || {
        fluidsynth -ni -q -g 0.5 -r 44100 -F "$work/drums.wav" "$SF2" "$m" >/dev/null 2>&1
        fit "$work/drums.wav" "$out/$name.wav"
    }
    add "$name" drums
done

# Applause, thin and dense, and crowd babble: six voices talking at once
# over a murmur of pink noise.
for a in 8:1 40:2; do
    name=applause_${a%%:*}
    [ -s "$out/$name.wav" ] || python3 "$HERE/applause.py" "$out/$name.wav" 30 "${a%%:*}" "${a#*:}"
    add "$name" applause
done
name=crowd_babble
[ -s "$out/$name.wav" ] || {
    i=0
    for v in en+m1 en+f2 de+m3 fr+f1 es+m4 en-us+m2; do
        espeak-ng -v "$v" -s 175 -w "$work/b$i.wav" -f "$work/$(echo "$v" | sed 's/+.*//').txt" 2>/dev/null ||
            espeak-ng -v "$v" -s 175 -w "$work/b$i.wav" -f "$work/en.txt"
        sox -R -q -V1 "$work/b$i.wav" -r 44100 -c 1 "$work/bb$i.wav" trim "$i" pad 0 30 trim 0 30
        i=$((i + 1))
    done
    sox -R -q -V1 -n -r 44100 -c 1 "$work/murmur.wav" synth 30 pinknoise gain -20
    sox -R -q -V1 -m "$work"/bb?.wav "$work/murmur.wav" "$out/$name.wav" gain -n -3
}
add "$name" crowd

mv "$manifest.new" "$manifest"
echo "non-tonal: $(wc -l < "$manifest") files in $out"
