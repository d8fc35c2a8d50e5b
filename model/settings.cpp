#include "model/settings.h"

#include <QSettings>

namespace quelvo {

namespace {

QSettings store() { return QSettings(QStringLiteral("quelvo"), QStringLiteral("quelvo")); }

const QString PRECISE = QStringLiteral("analysis/precise");
// Where the same choice was kept while it covered the key alone.
const QString PRECISE_KEY_ONLY = QStringLiteral("analysis/preciseKey");
const QString ON_TOP = QStringLiteral("window/onTop");
const QString POSITION = QStringLiteral("window/position");

}  // namespace

bool storedPreciseAnalysis() {
    const QSettings s = store();
    return s.value(PRECISE, s.value(PRECISE_KEY_ONLY, false)).toBool();
}

void storePreciseAnalysis(bool on) {
    QSettings s = store();
    s.setValue(PRECISE, on);
    s.remove(PRECISE_KEY_ONLY);
}

bool storedOnTop() { return store().value(ON_TOP, false).toBool(); }

void storeOnTop(bool on) { store().setValue(ON_TOP, on); }

std::optional<QPoint> storedWindowPosition() {
    const QVariant v = store().value(POSITION);
    if (!v.canConvert<QPoint>() || !v.isValid()) {
        return std::nullopt;
    }
    return v.toPoint();
}

void storeWindowPosition(QPoint topLeft) { store().setValue(POSITION, topLeft); }

}  // namespace quelvo
