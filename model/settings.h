// What Quelvo remembers between runs: whether the analysis is precise, whether
// the window stays on top, whether tracks are remembered, and where the
// window was. Kept in
// $XDG_CONFIG_HOME/quelvo/quelvo.conf.
#pragma once

#include <QPoint>

#include <optional>

namespace quelvo {

// The precise key and tempo estimators, or the standard ones (the default).
// A choice stored under the old name, from when only the key switched, is
// read and moved to the new one.
bool storedPreciseAnalysis();
void storePreciseAnalysis(bool on);

bool storedOnTop();
void storeOnTop(bool on);

// Whether ended tracks go into the recent tracks; on unless turned off.
bool storedRememberTracks();
void storeRememberTracks(bool on);

// Empty until the window has been placed once.
std::optional<QPoint> storedWindowPosition();
void storeWindowPosition(QPoint topLeft);

}  // namespace quelvo
