#include "analyze/progress.h"

#include "analyze/json.h"
#include "analyze/report.h"
#include "notation/format.h"

#include <cmath>

namespace quelvo::analyze {

namespace {

// Keeps whole UTF-8 sequences and at most `columns` of them (one column
// each, a fair guess for file names).
std::string cutToColumns(const std::string& s, std::size_t columns) {
    std::size_t i = 0, used = 0;
    while (i < s.size() && used < columns) {
        const std::size_t len = utf8SequenceLength(std::string_view(s).substr(i));
        i += len ? len : 1;
        ++used;
    }
    return s.substr(0, i);
}

}  // namespace

std::string progressLine(const std::vector<RunningFile>& running, std::size_t finished, std::size_t total,
                         std::size_t width) {
    std::string s = "[" + integerText(static_cast<std::int64_t>(finished)) + "/" +
                    integerText(static_cast<std::int64_t>(total)) + "]";
    for (const auto& f : running) {
        s += "  ";
        s += f.percent ? integerText(*f.percent) + "%" : clockText(std::floor(f.seconds));
        s += " " + displayText(f.name);
    }
    return cutToColumns(s, width > 1 ? width - 1 : 0);
}

}  // namespace quelvo::analyze
