/*
 * Parses method arguments and walks a manifest, decoding one audio file at a time and passing it
 * to the callback before the next line is read.
 */
#include "bench/evaluation.h"

#include "bench/mono_file.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace quelvo {

MethodSpec splitMethod(const std::string& spec) {
    MethodSpec m{spec, false, {}};
    // Just the first "=" ends the name, so "precise=pw=0.6,hw" gives the name "precise" and the
    // settings ("pw", "0.6") and ("hw", "").
    const auto eq = spec.find('=');
    if (eq == std::string::npos) return m;
    m.name = spec.substr(0, eq);
    m.hasSettings = true;
    std::istringstream in(spec.substr(eq + 1));
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto e = item.find('=');
        m.settings.emplace_back(item.substr(0, e), e == std::string::npos ? "" : item.substr(e + 1));
    }
    return m;
}

void forEachPiece(const std::string& manifest, const std::string& audioDir, const std::string& onlySplit,
                  const PieceFn& each) {
    std::ifstream lines(manifest);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> columns;
        for (std::string column; in >> column;) columns.push_back(column);
        // Blank and one-column lines are dropped even without a split filter. Testing the split
        // before readMono avoids decoding files that are not wanted.
        if (columns.size() < 2 || (!onlySplit.empty() && columns[1] != onlySplit)) continue;
        const auto audio = readMono(audioDir + "/" + columns[0]);
        if (!audio) {
            std::cerr << "cannot read " << columns[0] << "\n";
            continue;
        }
        each(columns, audio->first, audio->second);
    }
}

}  // namespace quelvo
