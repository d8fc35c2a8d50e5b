#include "model/settings.h"

#include <QSettings>

namespace quelvo {

namespace {

QSettings store() { return QSettings(QStringLiteral("quelvo"), QStringLiteral("quelvo")); }

const QString PRECISE_KEY = QStringLiteral("analysis/preciseKey");
const QString ON_TOP = QStringLiteral("window/onTop");
const QString REMEMBER_TRACKS = QStringLiteral("tracks/remember");
const QString POSITION = QStringLiteral("window/position");

}  // namespace

bool storedPreciseKey() { return store().value(PRECISE_KEY, false).toBool(); }

void storePreciseKey(bool on) { store().setValue(PRECISE_KEY, on); }

bool storedOnTop() { return store().value(ON_TOP, false).toBool(); }

void storeOnTop(bool on) { store().setValue(ON_TOP, on); }

bool storedRememberTracks() { return store().value(REMEMBER_TRACKS, true).toBool(); }

void storeRememberTracks(bool on) { store().setValue(REMEMBER_TRACKS, on); }

std::optional<QPoint> storedWindowPosition() {
    const QVariant v = store().value(POSITION);
    if (!v.canConvert<QPoint>() || !v.isValid()) {
        return std::nullopt;
    }
    return v.toPoint();
}

void storeWindowPosition(QPoint topLeft) { store().setValue(POSITION, topLeft); }

}  // namespace quelvo
