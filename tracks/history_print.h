// `quelvo --history [--json]`: the recent tracks on standard output, oldest
// first, newest last; read from the file alone, so it needs no display and
// leaves a running quelvo alone.
#pragma once

#include <ostream>

namespace quelvo {

// One line per entry: the start in local time and the tray's line, with the
// artist; with `json`, the entries' JSON lines as stored. Returns the exit
// status (0, also when there are none).
int printHistory(std::ostream& out, bool json);

}  // namespace quelvo
