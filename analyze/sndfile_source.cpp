#include "analyze/sndfile_source.h"

#include "analyze/analysis.h"
#include "engine/mixdown.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quelvo::analyze {

namespace {

// Interleaved samples per read, whatever the channel count: memory stays
// flat for long files and for files with many channels.
constexpr std::size_t INTERLEAVED_MAX = 1u << 18;

std::string errnoText(int e) { return std::generic_category().message(e); }

// libsndfile's messages may start with "Error : " and end in a full stop,
// both of which would sit oddly inside ours.
std::string sndfileText(std::string s) {
    if (s.rfind("Error : ", 0) == 0) s.erase(0, 8);
    while (!s.empty() && (s.back() == '.' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    const int fd;
};

struct CloseSndfile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, CloseSndfile>;

class SndfileSource : public SampleSource {
public:
    SndfileSource(std::unique_ptr<Descriptor> fd, SndfileHandle file, const SF_INFO& info)
        : fd(std::move(fd)), file(std::move(file)), info(info),
          framesPerRead(std::max<std::size_t>(1, INTERLEAVED_MAX / channels())),
          interleaved(framesPerRead * channels()) {}

    double sampleRate() const override { return info.samplerate; }

    std::optional<std::int64_t> frames() const override {
        // Some decoders only guess the length, or report "unknown" as the
        // largest count.
        if (info.frames < 0 || info.frames == SF_COUNT_MAX) return std::nullopt;
        return info.frames;
    }

    std::size_t read(std::span<float> out) override {
        const auto want = static_cast<sf_count_t>(std::min(out.size(), framesPerRead));
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), want);
        if (got < want && sf_error(file.get()) != SF_ERR_NO_ERROR) {
            throw SourceError("decoding failed: " + sndfileText(sf_strerror(file.get())));
        }
        if (got <= 0) {
            // A stream of unknown length that yields nothing at all is a
            // damaged one (a valid empty file states its length, 0).
            if (!decodedAny && !frames()) throw SourceError("no audio could be decoded");
            return 0;
        }
        decodedAny = true;
        const auto n = static_cast<std::size_t>(got);
        mixToMono(std::span<const float>(interleaved).first(n * channels()), channels(), out);
        return n;
    }

private:
    std::size_t channels() const { return static_cast<std::size_t>(info.channels); }

    // Members are destroyed in reverse order: `file` closes before the
    // descriptor it reads through.
    std::unique_ptr<Descriptor> fd;
    SndfileHandle file;
    SF_INFO info;
    std::size_t framesPerRead;
    std::vector<float> interleaved;
    bool decodedAny = false;
};

}  // namespace

std::unique_ptr<SampleSource> openAudioFile(const std::string& path) {
    // Opened here rather than by libsndfile so that a missing or unreadable
    // file is reported with the system's own reason.
    // Non-blocking, so that a FIFO nobody writes to does not hold the open
    // (and every file after it) forever; reads block again as usual.
    auto fd = std::make_unique<Descriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd->fd < 0) throw SourceError(errnoText(errno));
    struct stat st {};
    if (::fstat(fd->fd, &st) != 0) throw SourceError(errnoText(errno));
    const int flags = ::fcntl(fd->fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw SourceError(errnoText(errno));
    if (S_ISDIR(st.st_mode)) throw SourceError(errnoText(EISDIR));
    if (S_ISREG(st.st_mode) && st.st_size == 0) return nullptr;

    SF_INFO info{};
    SndfileHandle file;
    std::string reason;
    // A failed open leaves its reason in one process-wide slot: the batch
    // opens files on one thread only.
    file.reset(sf_open_fd(fd->fd, SFM_READ, &info, SF_FALSE));
    if (!file) reason = sndfileText(sf_strerror(nullptr));
    if (!file) throw SourceError("not an audio file libsndfile can read (" + reason + ")");
    if (info.channels < 1) throw SourceError("the file declares no audio channels");
    return std::make_unique<SndfileSource>(std::move(fd), std::move(file), info);
}

}  // namespace quelvo::analyze
