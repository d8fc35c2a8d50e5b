// What the window and the tray show of the analysis, and how each results
// record turns into it.
//
// Pure: no clock, no capture, no signals. The model feeds nextDisplay() each
// poll's record with the estimates it holds and the tempo multiplier, keeps
// the Display it returns, and hold()s the record's estimates for the next.
// A field that a record says nothing new about keeps what it showed: a key
// or tempo missing from a record shows the last one as "updating…", an
// all-zero chroma frame keeps the bars.
#pragma once

#include "engine/results.h"
#include "model/status_kind.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelvo {

struct Display {
    // Texts shown while nothing is known.
    static inline const QString NO_VALUE = QStringLiteral("\u2014");
    static inline const QString NO_MENU_TEXT = QStringLiteral("\u266A \u2014");

    QString keyText = NO_VALUE;
    QString camelotText;
    QString altText;
    QList<int> scale;  // pitch classes of the key shown
    QString bpmValue = NO_VALUE;
    bool bpmStable = false;
    QString tuneHz;
    QString tuneCentsText;
    QString tuneSub;
    QString menuText = NO_MENU_TEXT;  // the tray's label
    QString status = QStringLiteral("Starting\u2026");
    StatusKind statusKind = StatusKind::Waiting;
    bool showPermissionHint = false;
    float level = 0.0f;
    QList<double> chroma = QList<double>(12, 0.0);  // the bars, largest 1

    bool operator==(const Display&) const = default;
};

// What the display holds on to between records.
struct Held {
    std::optional<KeyResult> key;
    std::optional<BPMResult> bpm;  // as found, without the multiplier
    std::optional<double> tuningCents;
    bool heardAudio = false;  // a block above the hearing threshold, ever
};

// What besides the record decides the display.
struct Circumstances {
    double tempoMul = 1.0;
    bool capturing = false;  // a failed start keeps its own status
    bool hintDue = false;    // long enough since the start to ask for permission
};

// The estimates held after `s`.
Held hold(const Held& held, const ResultSnapshot& s);

// What `shown` becomes with `s`, `held` being the estimates held before it.
Display nextDisplay(const Display& shown, const ResultSnapshot& s, const Held& held, const Circumstances& c);

// `shown` with every result forgotten (a reset): the status, the permission
// hint and the level stay.
Display withoutResults(const Display& shown);

}  // namespace quelvo
