/*
 * Gives tests a scratch directory and writes audio, raw sample and text files to the paths they
 * choose. A TempDir owns its directory: files put there last only as long as the object. Failures
 * are reported through GoogleTest, whose ASSERT macros return from the writer but let the calling
 * test continue.
 */
#include "tests/analyze/audio_files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace quelvo::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelvo-analyze-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    }
    dir = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    // A test may have taken the permissions away; put them back first.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

void writeAudio(const std::string& path, const std::vector<float>& mono, int sampleRate, int format, int channels,
                float otherGain) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    // Channels are interleaved: in stereo, mono[3] lands at index 6 and its scaled copy at 7.
    std::vector<float> frames(mono.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        for (int c = 0; c < channels; ++c) {
            frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                c == 0 ? mono[i] : otherGain * mono[i];
        }
    }
    // Counted in frames, not floats: 1000 stereo frames are 2000 floats.
    const auto n = static_cast<sf_count_t>(mono.size());
    EXPECT_EQ(sf_writef_float(f, frames.data(), n), n) << path << ": " << sf_strerror(f);
    EXPECT_EQ(sf_close(f), 0) << path;
}

void writeRaw(const std::string& path, const std::vector<float>& mono) {
    std::ofstream out(path, std::ios::binary);
    for (float x : mono) {
        // Shifting the bit pattern gives little-endian bytes on any host: 0.5f is 0x3F000000,
        // written 00 00 00 3F.
        std::uint32_t w = std::bit_cast<std::uint32_t>(x);
        const char bytes[4] = {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF),
                               static_cast<char>((w >> 16) & 0xFF), static_cast<char>((w >> 24) & 0xFF)};
        out.write(bytes, 4);
    }
    ASSERT_TRUE(out.good()) << path;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

}  // namespace quelvo::testing
