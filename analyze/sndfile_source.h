// Audio files decoded by libsndfile and mixed down to mono.
#pragma once

#include "analyze/sample_source.h"

#include <memory>
#include <string>

namespace quelvo::analyze {

// Opens `path` for reading; MPEG audio goes to libmpg123 itself (see
// analyze/mpeg_source.h). Throws SourceError with the reason (missing,
// unreadable, a directory, empty, not a format libsndfile reads).
std::unique_ptr<SampleSource> openAudioFile(const std::string& path);

}  // namespace quelvo::analyze
