// Turning analysis results into display texts, and the keep-on-top level.
#include "model/model.h"

#include "notation/format.h"
#include "notation/notation.h"

#include <QGuiApplication>
#include <QWindow>

#include <array>
#include <cmath>

namespace quelvo {

namespace {

constexpr float HEARING_THRESHOLD = 0.0005f;
constexpr double PERMISSION_HINT_DELAY = 4.0;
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

}  // namespace

void Model::apply(const ResultSnapshot& snapshot) {
    // Copied before the last reset: it would bring forgotten results back.
    if (snapshot.generation < firstFreshGeneration_) {
        return;
    }
    ResultSnapshot s = snapshot;
    if (preciseKey_) {
        s.key = settler_.update(clock_(), snapshot.key);
    }

    // 0. A key missing beside a tonality figure is not a gap to bridge: the
    // precise key hears sound without a key, and the key texts go back to
    // what shows before any key.
    if (!s.key && s.tonality && lastKey_) {
        lastKey_.reset();
        setKeyText(NO_VALUE);
        setKeySub(QString());
        setKeyConf(0.0);
        setCamelotText(QString());
        setAltText(QString());
        setScale({});
        setMenuText(NO_MENU_TEXT);
    }

    // 1. Tuning.
    if (!s.tuningCents) {
        if (!s.key && !tuneCents_) {
            setTuneText(NO_TUNE_TEXT);
            setTuneSub(QString());
        }
    } else {
        const double c = *s.tuningCents;
        setTuneCents(c);
        const double hz = aFrequency(c);
        setTuneText(QStringLiteral("A = ") + q(fixedDecimal(hz, 1)) + QStringLiteral(" Hz"));
        std::optional<std::pair<std::int64_t, bool>> labelKey;
        if (s.key) {
            labelKey = std::pair{s.key->tonic, s.key->minor};
        } else if (lastKey_) {
            labelKey = std::pair{lastKey_->tonic, lastKey_->minor};
        }
        QString sub = q(tuningLabel(static_cast<std::int64_t>(std::round(c)), labelKey));
        if (s.tuningConf < UNSURE_TUNING) {  // NaN compares false: counts as sure
            sub += QStringLiteral(" \u00B7 unsure");
        }
        setTuneSub(sub);
        setTuneHz(q(bpmString(hz)));
        if (std::abs(c) < 0.05) {
            setTuneCentsText(QStringLiteral("in tune"));
        } else {
            const QString sign = c < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
            setTuneCentsText(sign + q(fixedDecimal(std::abs(c), 1)) + QStringLiteral(" cents"));
        }
    }

    // 2. Level.
    setLevel(std::min(4.0f * s.rms, 1.0f));

    // 3. Hearing: no audible block for a while after a start suggests that
    // capture delivers nothing at all.
    if (s.rms > HEARING_THRESHOLD) {
        heardAudio_ = true;
        setShowPermissionHint(false);
    }
    if (!heardAudio_ && clock_() - startedAt_ > PERMISSION_HINT_DELAY) {
        setShowPermissionHint(true);
    }

    // 4. Status, only while capturing: a failed start keeps its own status.
    if (capturing_) {
        if (s.silentSeconds > SILENCE_SECONDS) {
            setStatusPair(lastKey_ ? QStringLiteral("Paused") : QStringLiteral("Waiting for audio"),
                          StatusKind::Waiting);
        } else if (!s.key && !s.bpm) {
            setStatusPair(QStringLiteral("Analyzing\u2026"), StatusKind::Analyzing);
        } else {
            setStatusPair(QStringLiteral("Listening"), StatusKind::Listening);
        }
    }

    // 5. Chroma, scaled so the largest bar is 1; an all-zero frame keeps the bars.
    double largest = s.chroma[0];
    for (double v : s.chroma) {
        if (v > largest) {
            largest = v;
        }
    }
    if (largest > 0.0) {
        QList<double> bars;
        bars.reserve(12);
        for (double v : s.chroma) {
            bars.append(v / largest);
        }
        setChroma(bars);
    }

    // 6. Hold the last estimates.
    if (s.key) {
        lastKey_ = s.key;
    }
    if (s.bpm) {
        lastBPM_ = s.bpm;
    }

    // 7. Key texts.
    if (lastKey_) {
        const KeyResult& k = *lastKey_;
        const bool held = !s.key;
        setKeyText(shortName(k.tonic, k.minor));
        setKeySub(held ? QStringLiteral("updating\u2026")
                       : q(keyName(k.tonic, k.minor)) + QStringLiteral(" \u00B7 ") + q(camelot(k.tonic, k.minor)) +
                             QStringLiteral("  \u00B7  alt ") + shortName(k.altTonic, k.altMinor));
        setKeyConf(held ? 0.0 : k.conf);
        setCamelotText(q(camelot(k.tonic, k.minor)));
        setAltText(QStringLiteral("alt: ") + shortName(k.altTonic, k.altMinor) + QStringLiteral(" \u00B7 ") +
                   q(camelot(k.altTonic, k.altMinor)));
        QList<int> inKey;
        for (int step : k.minor ? MINOR_SCALE : MAJOR_SCALE) {
            inKey.append(static_cast<int>((k.tonic + step) % 12));
        }
        setScale(inKey);
    }

    // 8. Tempo texts.
    if (lastBPM_) {
        const BPMResult& b = *lastBPM_;
        const bool fresh = s.bpm.has_value();
        const double v = b.value * tempoMul_;
        const QString state = !fresh     ? QStringLiteral("updating\u2026")
                              : b.stable ? QStringLiteral("stable")
                                         : QStringLiteral("settling\u2026");
        setBpmText(wholeNumber(v));
        setBpmSub(q(bpmString(v)) + QStringLiteral(" BPM \u00B7 ") + state);
        setBpmConf(fresh ? b.conf : 0.0);
        setBpmValue(q(bpmString(v)));
        setBpmStable(fresh && b.stable);
    }

    // 9. Tray label, once a key is known.
    if (lastKey_) {
        const KeyResult& k = *lastKey_;
        if (!lastBPM_) {
            setMenuText(shortName(k.tonic, k.minor) + QStringLiteral(" \u00B7 \u2026"));
        } else {
            setMenuText(shortName(k.tonic, k.minor) + QStringLiteral(" ") + q(camelot(k.tonic, k.minor)) +
                        QStringLiteral(" \u00B7 ") + wholeNumber(lastBPM_->value * tempoMul_));
        }
    }
}

void Model::applyOnTop() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return;  // no windows without a GUI application
    }
    for (QWindow* window : QGuiApplication::allWindows()) {
        const Qt::WindowType type = window->type();
        // Menus, tooltips and tool windows float on their own terms, and a
        // window the window manager never sees (the tray icon's) has no level.
        const bool auxiliary = type == Qt::Popup || type == Qt::ToolTip || type == Qt::Tool ||
                               window->flags().testFlag(Qt::BypassWindowManagerHint);
        if (!window->isVisible() || auxiliary) {
            continue;
        }
        window->setFlag(Qt::WindowStaysOnTopHint, onTop_);
    }
}

}  // namespace quelvo
