#include "model/settings.h"

#include <QSettings>

namespace quelvo {

namespace {

QSettings store() { return QSettings(QStringLiteral("quelvo"), QStringLiteral("quelvo")); }

const QString PRECISE_KEY = QStringLiteral("analysis/preciseKey");

}  // namespace

bool storedPreciseKey() { return store().value(PRECISE_KEY, false).toBool(); }

void storePreciseKey(bool on) { store().setValue(PRECISE_KEY, on); }

}  // namespace quelvo
