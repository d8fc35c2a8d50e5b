// Writes synthetic music (F-sharp minor, 124 BPM, A = 440 Hz, unless told
// another tempo and key) as raw mono 32-bit float little-endian samples at
// 48 kHz to standard output, for playing into a sound server with pacat while
// measuring the application.
//
//   quelvo_synth_raw SECONDS [BPM fs-minor|d-major|a-minor|c-major]
#include "synth/progressions.h"
#include "synth/synth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const double seconds = argc == 2 || argc == 4 ? std::strtod(argv[1], nullptr) : 0.0;
    const double bpm = argc == 4 ? std::strtod(argv[2], nullptr) : 124.0;
    const char* key = argc == 4 ? argv[3] : "fs-minor";
    const quelvo::Progression* chords = nullptr;
    if (std::strcmp(key, "fs-minor") == 0) chords = &quelvo::FS_MINOR;
    if (std::strcmp(key, "d-major") == 0) chords = &quelvo::D_MAJOR;
    if (std::strcmp(key, "a-minor") == 0) chords = &quelvo::A_MINOR;
    if (std::strcmp(key, "c-major") == 0) chords = &quelvo::C_MAJOR;
    if (!(seconds > 0.0 && seconds <= 3600.0) || !(bpm >= 40.0 && bpm <= 240.0) || !chords) {
        std::fprintf(stderr,
                     "usage: quelvo_synth_raw SECONDS [BPM fs-minor|d-major|a-minor|c-major]\n"
                     "       (0 < SECONDS <= 3600, 40 <= BPM <= 240)\n");
        return 2;
    }
    const std::vector<float> samples = quelvo::synth(bpm, *chords, seconds, 48000.0, 0.0);
    const std::size_t written = std::fwrite(samples.data(), sizeof(float), samples.size(), stdout);
    return written == samples.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
