// MPEG audio files (MP3) decoded by libmpg123 and mixed down to mono.
#pragma once

#include "analyze/descriptor.h"
#include "analyze/sample_source.h"

#include <memory>

namespace quelvo::analyze {

// Decodes the MPEG audio file open as `fd`, from its start, to its last
// frame: an MP3 that does not state its length is read to its end, not to an
// estimate of it. Throws SourceError with the decoder's reason.
std::unique_ptr<SampleSource> openMpegFile(std::unique_ptr<Descriptor> fd);

}  // namespace quelvo::analyze
