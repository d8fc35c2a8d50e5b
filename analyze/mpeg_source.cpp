/*
 * Opens an MPEG audio file with mpg123 and delivers it as mono floats. openMpegFile examines the
 * frame layout, rewinds the descriptor, restricts the decoder to float output and hands
 * descriptor, decoder and layout to a MpegSource. Its read() decodes an interleaved block, mixes
 * it down and adds to a running frame count. When no more samples come, cutShort() uses that count
 * and the layout to tell a finished file from a truncated one.
 */
#include "analyze/mpeg_source.h"

#include "analyze/mpeg_frames.h"
#include "audio/mixdown.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::analyze {

namespace {

// Interleaved samples per read, as for the other decoders.
constexpr std::size_t INTERLEAVED_MAX = 1u << 18;

struct DeleteHandle {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Handle = std::unique_ptr<mpg123_handle, DeleteHandle>;

std::string decoderText(mpg123_handle* h) { return mpg123_strerror(h); }

class MpegSource : public SampleSource {
public:
    // `channels` must be at least 1 because the buffer size is divided by it; openMpegFile checks
    // that first. The size uses the member channelCount, which is ready because it is declared
    // before `interleaved`. It is a whole number of frames: 2 channels give 131072 frames, or
    // 262144 floats.
    MpegSource(std::unique_ptr<Descriptor> fd, Handle handle, long rate, int channels, MpegFrames layout)
        : fd(std::move(fd)),
          handle(std::move(handle)),
          rate(rate),
          channelCount(static_cast<std::size_t>(channels)),
          layout(layout),
          interleaved(std::max<std::size_t>(1, INTERLEAVED_MAX / channelCount) * channelCount) {
        // A negative result means the length is unknown, and the estimate then stays empty. The
        // parameter `handle` has been moved from by now, hence `this->`.
        const off_t length = mpg123_length(this->handle.get());
        if (length > 0) estimate = static_cast<std::int64_t>(length);
    }

    double sampleRate() const override { return static_cast<double>(rate); }

    // Without a stated length this is the decoder's estimate from the file
    // size and the first frame: good for progress, nothing more.
    std::optional<std::int64_t> frames() const override { return estimate; }

    std::size_t read(std::span<float> out) override {
        const std::size_t frameBytes = channelCount * sizeof(float);
        // One output float is needed per frame, so `out` limits the frames as well as the buffer
        // does. Room for 4096 floats and a stereo file ask for 4096 * 8 = 32768 bytes.
        const std::size_t want = std::min(out.size(), interleaved.size() / channelCount);
        std::size_t bytes = 0;
        const int r = mpg123_read(handle.get(), interleaved.data(), want * frameBytes, &bytes);
        const std::size_t n = bytes / frameBytes;
        if (r == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0;
            int encoding = 0;
            mpg123_getformat(handle.get(), &newRate, &newChannels, &encoding);
            if (newRate != rate || static_cast<std::size_t>(newChannels) != channelCount ||
                encoding != MPG123_ENC_FLOAT_32) {
                throw SourceError("the sample rate or channel count changes part way through");
            }
        } else if (r != MPG123_OK && r != MPG123_DONE) {
            const std::string why = "decoding failed: " + decoderText(handle.get());
            if (n == 0) throw SourceError(why);
        }
        if (n == 0) {
            // A format notice may come without samples. Returning 0 would tell the caller that the
            // audio is over, so the read is repeated.
            if (r == MPG123_NEW_FORMAT) return read(out);
            if (auto cut = cutShort()) throw SourceError(*cut);
            return 0;
        }
        decoded += static_cast<std::int64_t>(n);
        mixToMono(std::span<const float>(interleaved).first(n * channelCount), channelCount, out);
        return n;
    }

private:
    // With a stated length, 300000 decoded frames out of 441000 count as cut short. Without one
    // the estimate proves nothing, so only an incomplete last frame does.
    std::optional<std::string> cutShort() const {
        if (layout.statesLength && estimate && decoded < *estimate) {
            return "the audio ends after " + std::to_string(decoded) + " of the " + std::to_string(*estimate) +
                   " frames the file states";
        }
        if (!layout.statesLength && layout.endsInsideFrame) {
            return std::string("the MPEG stream ends part way through a frame");
        }
        return std::nullopt;
    }

    // `handle` reads through the descriptor: it goes first.
    std::unique_ptr<Descriptor> fd;
    Handle handle;
    long rate;
    std::size_t channelCount;
    MpegFrames layout;
    std::vector<float> interleaved;
    std::optional<std::int64_t> estimate;
    std::int64_t decoded = 0;
};

}  // namespace

std::unique_ptr<SampleSource> openMpegFile(std::unique_ptr<Descriptor> fd) {
    const MpegFrames layout = readMpegFrames(fd->fd);
    // The decoder reads from the descriptor's current offset, which the look at the frames may
    // have moved.
    if (::lseek(fd->fd, 0, SEEK_SET) != 0) throw SourceError("the file cannot be read from its start");
    int error = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &error));
    if (!handle) throw SourceError(std::string("the MPEG decoder could not start: ") + mpg123_plain_strerror(error));
    // Quiet: every problem reaches the user once, as one line of ours.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Floats, as the other decoders give them, at whatever rate the file has.
    mpg123_format_none(handle.get());
    // All formats were just switched off; this allows mono and stereo floats again at each rate
    // the library supports. The table belongs to mpg123 and is not freed.
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_open_fd(handle.get(), fd->fd) != MPG123_OK) {
        throw SourceError("not an MPEG audio file the decoder can read (" + decoderText(handle.get()) + ")");
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1) {
        throw SourceError("no audio frames found");
    }
    // read() counts frames in units of sizeof(float), so another encoding would be misread.
    if (encoding != MPG123_ENC_FLOAT_32) throw SourceError("the MPEG decoder gives no floating-point samples");
    return std::make_unique<MpegSource>(std::move(fd), std::move(handle), rate, channels, layout);
}

}  // namespace quelvo::analyze
