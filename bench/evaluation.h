// What the accuracy evaluators (key_eval, tempo_eval) read: the methods named
// on their command lines and the data set's manifest with its audio.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quelvo {

// A method named on the command line: "NAME", or "NAME=k=v,k=v,..." whose
// settings (in order; a key without "=v" has an empty value) the evaluator
// applies to its defaults.
struct MethodSpec {
    std::string name;
    bool hasSettings = false;
    std::vector<std::pair<std::string, std::string>> settings;
};
MethodSpec splitMethod(const std::string& spec);

// Calls `each` for every line of the tab- or space-separated `manifest` whose
// second column (the split) is `onlySplit` (every line when empty), with the
// line's columns and the mono samples and rate of the file its first column
// names under `audioDir`. A file that cannot be read is named on standard
// error and skipped.
using PieceFn =
    std::function<void(const std::vector<std::string>& columns, const std::vector<float>& samples, double sampleRate)>;
void forEachPiece(const std::string& manifest, const std::string& audioDir, const std::string& onlySplit,
                  const PieceFn& each);

}  // namespace quelvo
