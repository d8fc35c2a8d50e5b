// Runs the analysis of every file on the command line, several at a time,
// and prints the reports in command-line order.
#pragma once

#include "analyze/options.h"

#include <ostream>

namespace quelvo::analyze {

// Reports go to `out` as soon as they and all before them are done; a file
// that cannot be read gets one line on `err` instead, and one read only in
// part gets both. With `progress`, a status line is kept on `err` (only for
// an interactive terminal, whose width is asked of `terminalFd`). Returns
// the exit status: 1 when any file failed, even in part, else 0.
int runBatch(const Options& options, std::ostream& out, std::ostream& err, bool progress, int terminalFd = 2);

}  // namespace quelvo::analyze
