// What Quelvo remembers between runs: the choice of estimators, whether
// the window stays on top, and where the window was. Kept in
// $XDG_CONFIG_HOME/quelvo/quelvo.conf.
#pragma once

#include <QPoint>

#include <optional>

namespace quelvo {

// Whether the precise key and tempo estimators are chosen. A choice stored
// before it covered the tempo (when it was the precise key's alone) counts.
bool storedPreciseAnalysis();
void storePreciseAnalysis(bool on);

bool storedOnTop();
void storeOnTop(bool on);

// Empty until the window has been placed once.
std::optional<QPoint> storedWindowPosition();
void storeWindowPosition(QPoint topLeft);

}  // namespace quelvo
