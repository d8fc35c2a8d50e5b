// A whole audio file as mono samples, for the accuracy scripts' evaluators.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelvo {

// The file's samples mixed to mono as the analysis mixes them, and its sample
// rate; nullopt when libsndfile cannot open it.
std::optional<std::pair<std::vector<float>, double>> readMono(const std::string& path);

}  // namespace quelvo
