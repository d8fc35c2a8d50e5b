/*
 * Reads little-endian floats from a descriptor that may deliver them in pieces of any size. Each
 * read() adds to the bytes left in `bytes` by the previous one, converts the whole samples and
 * keeps the remainder, counted by `held`, for the next call.
 */
#include "analyze/raw_source.h"

#include <bit>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <string>
#include <unistd.h>

namespace quelvo::analyze {

RawSource::RawSource(int fd, double sampleRate) : fd(fd), rate(sampleRate) {}

std::size_t RawSource::read(std::span<float> out) {
    if (out.empty()) return 0;
    // At most 3 bytes are held over and the new size is at least 4, so resizing never drops them.
    bytes.resize(out.size() * sizeof(float));
    // Loop until at least one whole sample is in: a pipe may hand over a
    // few bytes at a time.
    while (held < sizeof(float)) {
        const ssize_t got = ::read(fd, bytes.data() + held, bytes.size() - held);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SourceError(std::generic_category().message(errno));
        }
        if (got == 0) {
            if (held == 0) return 0;
            throw SourceError("the raw samples end part way through a 4-byte float (" + std::to_string(held) +
                              " stray bytes)");
        }
        held += static_cast<std::size_t>(got);
    }
    const std::size_t n = held / sizeof(float);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t word;
        std::memcpy(&word, bytes.data() + i * sizeof(float), sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        out[i] = std::bit_cast<float>(word);
    }
    // After 10 bytes, n is 2 and the last 2 bytes move to the front.
    held -= n * sizeof(float);
    std::memmove(bytes.data(), bytes.data() + n * sizeof(float), held);
    return n;
}

}  // namespace quelvo::analyze
