#include "analyze/sndfile_source.h"

#include "analyze/analysis.h"
#include "analyze/descriptor.h"
#include "analyze/mpeg_source.h"
#include "audio/mixdown.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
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

struct CloseSndfile {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, CloseSndfile>;

// libsndfile's log of the header it parsed, one line per item.
std::string headerLog(SNDFILE* file) {
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.back() = '\0';
    return log.data();
}

class SndfileSource : public SampleSource {
public:
    SndfileSource(std::unique_ptr<Descriptor> fd, SndfileHandle file, const SF_INFO& info, bool regular)
        : fd(std::move(fd)),
          file(std::move(file)),
          info(info),
          regular(regular),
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
        if (failure) throw SourceError(*failure);
        const auto want = static_cast<sf_count_t>(std::min(out.size(), framesPerRead));
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), want);
        if (got < want && sf_error(file.get()) != SF_ERR_NO_ERROR) {
            failure = "decoding failed: " + sndfileText(sf_strerror(file.get()));
            // What this read decoded before the failure still counts; the
            // next read reports it.
            if (got <= 0) throw SourceError(*failure);
        }
        if (got <= 0) {
            // A stream of unknown length that yields nothing at all is a
            // damaged one.
            if (!decodedAny && !frames()) throw SourceError("no audio could be decoded");
            if (auto cut = cutShort()) throw SourceError(*cut);
            return 0;
        }
        decodedAny = true;
        decoded += got;
        const auto n = static_cast<std::size_t>(got);
        mixToMono(std::span<const float>(interleaved).first(n * channels()), channels(), out);
        return n;
    }

private:
    std::size_t channels() const { return static_cast<std::size_t>(info.channels); }

    // At the end of the audio: why the file holds less than it should, when
    // it does. The decoders themselves end such files quietly.
    std::optional<std::string> cutShort() const {
        if (const auto stated = frames(); stated && decoded < *stated) {
            return "the audio ends after " + std::to_string(decoded) + " of the " + std::to_string(*stated) +
                   " frames the file states";
        }
        // WAV, AIFF and the like: libsndfile shortens a data chunk that runs
        // past the end of the file to what is there and notes the length it
        // should have had.
        const std::string log = headerLog(file.get());
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = std::min(log.find('\n', at), log.size());
            std::string_view line(log.data() + at, end - at);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            if ((line.rfind("data :", 0) == 0 || line.rfind("SSND :", 0) == 0) &&
                line.find("(should be") != std::string_view::npos) {
                return std::string("the file ends before the end of its audio data");
            }
            at = end + 1;
        }
        // A whole Ogg file ends in a page that gives its length; without it
        // the stream was cut.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && regular && !frames()) {
            return std::string("the Ogg stream ends without its last page");
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order: `file` closes before the
    // descriptor it reads through.
    std::unique_ptr<Descriptor> fd;
    SndfileHandle file;
    SF_INFO info;
    bool regular;  // a regular file, not a pipe or a device
    std::size_t framesPerRead;
    std::vector<float> interleaved;
    bool decodedAny = false;
    sf_count_t decoded = 0;
    std::optional<std::string> failure;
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
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        // Truly empty, or one of the kernel's files (/proc, /sys) that state
        // size 0 and have text in them.
        char byte;
        ssize_t got;
        do {
            got = ::read(fd->fd, &byte, 1);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw SourceError(errnoText(errno));
        if (got == 0) throw SourceError("the file is empty");
        throw SourceError("not audio: the file states no size but has content");
    }

    SF_INFO info{};
    SndfileHandle file;
    std::string reason;
    // A failed open leaves its reason in one process-wide slot: the batch
    // opens files on one thread only.
    file.reset(sf_open_fd(fd->fd, SFM_READ, &info, SF_FALSE));
    if (!file) reason = sndfileText(sf_strerror(nullptr));
    // The MP3 decoder fails a header without audio frames with this text,
    // which is untrue of a file opened here.
    if (!file && reason == "File does not exist or is not a regular file (possibly a pipe?)") {
        reason = "no audio frames found";
    }
    if (!file) throw SourceError("not an audio file libsndfile can read (" + reason + ")");
    if (info.channels < 1) throw SourceError("the file declares no audio channels");
    // libsndfile reads an MP3 that does not state its length only as far as
    // its estimate of it, which may be a fraction of the file.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && S_ISREG(st.st_mode)) {
        file.reset();
        return openMpegFile(std::move(fd));
    }
    return std::make_unique<SndfileSource>(std::move(fd), std::move(file), info, S_ISREG(st.st_mode));
}

}  // namespace quelvo::analyze
