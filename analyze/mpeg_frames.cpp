#include "analyze/mpeg_frames.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo::analyze {

namespace {

// How far into the file the first frame is looked for, past any ID3v2 tags.
constexpr std::int64_t SYNC_SEARCH = 64 * 1024;

struct Header {
    int version = 0;  // 1: MPEG-1, 2: MPEG-2, 3: MPEG-2.5
    int layer = 0;
    int rate = 0;
    bool mono = false;
    std::int64_t length = 0;  // bytes, header included
};

// Kilobits per second by version group (MPEG-1, or 2 and 2.5), layer and index.
constexpr int BITRATES[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int RATES[3] = {44100, 48000, 32000};

// A frame header of known length; free-bitrate frames (index 0) have none.
bool parse(const std::uint8_t* b, Header& h) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return false;
    }
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    h.layer = 4 - layerBits;
    h.rate = RATES[rateIndex] >> (h.version - 1);
    h.mono = (b[3] >> 6) == 3;
    const std::int64_t bitrate = 1000LL * BITRATES[h.version == 1 ? 0 : 1][h.layer - 1][bitrateIndex];
    const int padding = (b[2] >> 1) & 1;
    if (h.layer == 1) {
        h.length = (12 * bitrate / h.rate + padding) * 4;
    } else if (h.layer == 3 && h.version != 1) {
        h.length = 72 * bitrate / h.rate + padding;
    } else {
        h.length = 144 * bitrate / h.rate + padding;
    }
    return h.length > 4;
}

bool sameStream(const Header& a, const Header& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

class File {
public:
    File(int fd, std::int64_t size) : fd(fd), size(size) {}

    // Up to `n` bytes at `at`; fewer at the end of the file or on an error.
    std::size_t read(std::int64_t at, std::uint8_t* out, std::size_t n) const {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, out + got, n - got, at + static_cast<std::int64_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

    const int fd;
    const std::int64_t size;
};

// Where the audio starts: past the ID3v2 tags at the front.
std::int64_t afterTags(const File& f) {
    std::int64_t at = 0;
    std::uint8_t t[10];
    while (f.read(at, t, sizeof t) == sizeof t && std::memcmp(t, "ID3", 3) == 0) {
        const std::int64_t body = (t[6] & 0x7F) << 21 | (t[7] & 0x7F) << 14 | (t[8] & 0x7F) << 7 | (t[9] & 0x7F);
        at += 10 + body + ((t[5] & 0x10) != 0 ? 10 : 0);
    }
    return at;
}

// The first header that the next one confirms (or that ends the file), so
// that a stray 0xFF in a tag is not taken for a frame.
bool firstFrame(const File& f, std::int64_t& at, Header& h) {
    const std::int64_t from = afterTags(f);
    std::uint8_t b[4];
    for (at = from; at < from + SYNC_SEARCH && f.read(at, b, 4) == 4; ++at) {
        if (!parse(b, h)) continue;
        Header next;
        const std::int64_t following = at + h.length;
        if (following >= f.size || (f.read(following, b, 4) == 4 && parse(b, next) && sameStream(h, next))) {
            return true;
        }
    }
    return false;
}

// A Xing or Info header with its frame count, or a VBRI header, in the frame
// at `at`: they sit where a layer III frame's audio data would begin.
bool statesLength(const File& f, std::int64_t at, const Header& h) {
    if (h.layer != 3) return false;
    const int sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    std::uint8_t tag[8];
    if (f.read(at + 4 + sideInfo, tag, sizeof tag) == sizeof tag &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0)) {
        return (tag[7] & 1) != 0;  // the flag for "frames present"
    }
    return f.read(at + 4 + 32, tag, 4) == 4 && std::memcmp(tag, "VBRI", 4) == 0;
}

}  // namespace

MpegFrames readMpegFrames(int fd) {
    MpegFrames result;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return result;
    const File f(fd, st.st_size);
    std::int64_t at = 0;
    Header first;
    if (!firstFrame(f, at, first)) return result;
    result.statesLength = statesLength(f, at, first);
    // Frame to frame to the end; a tag (ID3v1, APE) or junk after the last
    // frame ends the walk as well as the end of the file does.
    Header h = first;
    std::uint8_t b[4];
    for (;;) {
        if (at + h.length > f.size) {
            result.endsInsideFrame = true;
            break;
        }
        at += h.length;
        const std::size_t got = f.read(at, b, 4);
        Header next;
        if (got == 0) break;
        if (got < 4) {
            // A few bytes left: the start of a header, or a tag's last bytes.
            result.endsInsideFrame = b[0] == 0xFF;
            break;
        }
        if (!parse(b, next) || !sameStream(first, next)) break;
        h = next;
    }
    return result;
}

}  // namespace quelvo::analyze
