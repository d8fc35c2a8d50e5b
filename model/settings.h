// What Quelvo remembers between runs: only the choice of key estimator.
// Kept in $XDG_CONFIG_HOME/quelvo/quelvo.conf.
#pragma once

namespace quelvo {

bool storedPreciseKey();
void storePreciseKey(bool on);

}  // namespace quelvo
