// Audio files decoded by libsndfile and mixed down to mono.
#pragma once

#include "analyze/sample_source.h"

#include <memory>
#include <string>

namespace quelvo::analyze {

// Opens `path` for reading. Returns nullptr for a file of zero bytes, which
// holds no audio and is not an error. Throws SourceError with the reason
// (missing, unreadable, a directory, not a format libsndfile reads).
std::unique_ptr<SampleSource> openAudioFile(const std::string& path);

}  // namespace quelvo::analyze
