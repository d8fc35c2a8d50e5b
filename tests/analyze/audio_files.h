// Test helpers: a private temporary directory and audio files written with
// libsndfile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quelvo::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (dir / name).string(); }

private:
    std::filesystem::path dir;
};

// Writes `mono` as an audio file in libsndfile `format` (e.g. SF_FORMAT_WAV |
// SF_FORMAT_FLOAT). Every channel after the first carries the signal times
// `otherGain` (half level by default, so the mixdown has something to
// average). Fails the current test when libsndfile refuses.
void writeAudio(const std::string& path, const std::vector<float>& mono, int sampleRate, int format, int channels = 1,
                float otherGain = 0.5f);

// Raw little-endian 32-bit floats, as --raw reads them.
void writeRaw(const std::string& path, const std::vector<float>& mono);

void writeText(const std::string& path, const std::string& text);

}  // namespace quelvo::testing
