#include "model/display.h"

#include "notation/format.h"
#include "notation/notation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quelvo {

namespace {

constexpr float HEARING_THRESHOLD = 0.0005f;
constexpr double SILENCE_SECONDS = 1.0;
constexpr double UNSURE_TUNING = 0.25;
constexpr std::array<int, 7> MAJOR_SCALE = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> MINOR_SCALE = {0, 2, 3, 5, 7, 8, 10};

QString q(const std::string& s) { return QString::fromStdString(s); }

QString shortName(std::int64_t tonic, bool minor) { return q(shortKeyName(tonic, minor)); }

// A tempo rounded to a whole number, in decimal. The digits come from the
// rounded double itself, so a tempo multiplied beyond what a 64-bit integer
// holds (the 2x button pressed some 57 times) still shows its digits, and an
// infinite one shows "inf", instead of overflowing.
QString wholeNumber(double v) { return q(fixedDecimal(std::round(v) + 0.0, 0)); }

// A key missing beside a tonality figure is not a gap to bridge: the precise
// key hears sound without a key, and the held key is forgotten.
std::optional<KeyResult> keptKey(const std::optional<KeyResult>& held, const ResultSnapshot& s) {
    return !s.key && s.tonality ? std::nullopt : held;
}

// The key texts as before any key.
void forgetKey(Display& d) {
    const Display none;
    d.keyText = none.keyText;
    d.camelotText = none.camelotText;
    d.altText = none.altText;
    d.scale = none.scale;
    d.menuText = none.menuText;
}

// `labelKey` names the key the tuning is compared with.
void showTuning(Display& d, double cents, double conf, const std::optional<KeyResult>& labelKey) {
    const double hz = aFrequency(cents);
    std::optional<std::pair<std::int64_t, bool>> key;
    if (labelKey) {
        key = std::pair{labelKey->tonic, labelKey->minor};
    }
    QString sub = q(tuningLabel(static_cast<std::int64_t>(std::round(cents)), key));
    if (conf < UNSURE_TUNING) {  // NaN compares false: counts as sure
        sub += QStringLiteral(" \u00B7 unsure");
    }
    d.tuneSub = sub;
    d.tuneHz = q(bpmString(hz));
    if (std::abs(cents) < 0.05) {
        d.tuneCentsText = QStringLiteral("in tune");
    } else {
        const QString sign = cents < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
        d.tuneCentsText = sign + q(fixedDecimal(std::abs(cents), 1)) + QStringLiteral(" cents");
    }
}

// No audible block for a while after a start suggests that capture delivers
// nothing at all; once anything was heard, the hint goes for good.
void showHearing(Display& d, float rms, bool heardAudio, bool hintDue) {
    if (rms > HEARING_THRESHOLD) {
        d.showPermissionHint = false;
    }
    if (!heardAudio && hintDue) {
        d.showPermissionHint = true;
    }
}

// `keyBefore`: a key was known before this record and not forgotten by it.
void showStatus(Display& d, const ResultSnapshot& s, bool keyBefore) {
    if (s.silentSeconds > SILENCE_SECONDS) {
        d.status = keyBefore ? QStringLiteral("Paused") : QStringLiteral("Waiting for audio");
        d.statusKind = StatusKind::Waiting;
    } else if (!s.key && !s.bpm) {
        d.status = QStringLiteral("Analyzing\u2026");
        d.statusKind = StatusKind::Analyzing;
    } else {
        d.status = QStringLiteral("Listening");
        d.statusKind = StatusKind::Listening;
    }
}

// Scaled so the largest bar is 1; an all-zero frame keeps the bars.
void showChroma(Display& d, const std::array<double, 12>& chroma) {
    const double largest = *std::max_element(chroma.begin(), chroma.end());
    if (!(largest > 0.0)) {
        return;
    }
    QList<double> bars;
    bars.reserve(12);
    for (double v : chroma) {
        bars.append(v / largest);
    }
    d.chroma = bars;
}

void showKey(Display& d, const KeyResult& k) {
    d.keyText = shortName(k.tonic, k.minor);
    d.camelotText = q(camelot(k.tonic, k.minor));
    d.altText = QStringLiteral("alt: ") + shortName(k.altTonic, k.altMinor) + QStringLiteral(" \u00B7 ") +
                q(camelot(k.altTonic, k.altMinor));
    QList<int> inKey;
    for (int step : k.minor ? MINOR_SCALE : MAJOR_SCALE) {
        inKey.append(static_cast<int>((k.tonic + step) % 12));
    }
    d.scale = inKey;
}

// `fresh`: this record found the tempo, rather than it being held.
void showTempo(Display& d, const BPMResult& b, bool fresh, double tempoMul) {
    d.bpmValue = q(bpmString(b.value * tempoMul));
    d.bpmStable = fresh && b.stable;
}

QString menuText(const KeyResult& k, const std::optional<BPMResult>& bpm, double tempoMul) {
    if (!bpm) {
        return shortName(k.tonic, k.minor) + QStringLiteral(" \u00B7 \u2026");
    }
    return shortName(k.tonic, k.minor) + QStringLiteral(" ") + q(camelot(k.tonic, k.minor)) +
           QStringLiteral(" \u00B7 ") + wholeNumber(bpm->value * tempoMul);
}

}  // namespace

Held hold(const Held& held, const ResultSnapshot& s) {
    Held h = held;
    h.key = s.key ? s.key : keptKey(held.key, s);
    if (s.bpm) {
        h.bpm = s.bpm;
    }
    if (s.tuningCents) {
        h.tuningCents = s.tuningCents;
    }
    h.heardAudio = held.heardAudio || s.rms > HEARING_THRESHOLD;
    return h;
}

Display nextDisplay(const Display& shown, const ResultSnapshot& s, const Held& held, const Circumstances& c) {
    Display d = shown;
    const std::optional<KeyResult> kept = keptKey(held.key, s);
    const Held after = hold(held, s);
    if (held.key && !kept) {
        forgetKey(d);
    }
    if (s.tuningCents) {
        showTuning(d, *s.tuningCents, s.tuningConf, after.key);
    } else if (!after.tuningCents && !s.key) {
        d.tuneSub.clear();  // nothing known at all
    }
    d.level = std::min(4.0f * s.rms, 1.0f);
    showHearing(d, s.rms, after.heardAudio, c.hintDue);
    if (c.capturing) {
        showStatus(d, s, kept.has_value());
    }
    showChroma(d, s.chroma);
    if (after.key) {
        showKey(d, *after.key);
        d.menuText = menuText(*after.key, after.bpm, c.tempoMul);
    }
    if (after.bpm) {
        showTempo(d, *after.bpm, s.bpm.has_value(), c.tempoMul);
    }
    return d;
}

Display withoutResults(const Display& shown) {
    Display d;
    d.status = shown.status;
    d.statusKind = shown.statusKind;
    d.showPermissionHint = shown.showPermissionHint;
    d.level = shown.level;
    return d;
}

}  // namespace quelvo
