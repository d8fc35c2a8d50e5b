// The one status line shown on an interactive standard error while files are
// analysed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::analyze {

struct RunningFile {
    std::string name;            // shown as given (control characters replaced)
    std::optional<int> percent;  // none when the length is unknown (pipes)
    double seconds = 0.0;        // audio analysed so far
};

// "[2/5] 37% a.flac  1:12 -" cut to fewer than `width` characters, so that
// the terminal never wraps it and "\r" can overwrite it.
std::string progressLine(const std::vector<RunningFile>& running, std::size_t finished, std::size_t total,
                         std::size_t width);

}  // namespace quelvo::analyze
