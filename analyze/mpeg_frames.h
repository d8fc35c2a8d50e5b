// What the frame headers of an MPEG audio file (MP3 and its layers I and II)
// say before any decoding: whether the file states its length, and whether
// its last frame is whole.
#pragma once

namespace quelvo::analyze {

struct MpegFrames {
    // A Xing/Info or VBRI header in the first frame gives the number of
    // frames; without one a decoder can only estimate the length.
    bool statesLength = false;
    // The last frame runs past the end of the file: the file was cut.
    bool endsInsideFrame = false;
};

// Reads the headers of the regular file open as `fd` (by position, so the
// file offset stays). A file whose frames cannot be followed (free bitrate,
// junk between frames) reads as whole as far as this can tell.
MpegFrames readMpegFrames(int fd);

}  // namespace quelvo::analyze
