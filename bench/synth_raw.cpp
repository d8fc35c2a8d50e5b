// Writes synthetic music (F-sharp minor, 124 BPM, A = 440 Hz) as raw mono
// 32-bit float little-endian samples at 48 kHz to standard output, for
// playing into a sound server with pacat while measuring the application.
//
//   quelvo_synth_raw SECONDS
#include "synth/progressions.h"
#include "synth/synth.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const double seconds = argc == 2 ? std::strtod(argv[1], nullptr) : 0.0;
    if (!(seconds > 0.0 && seconds <= 3600.0)) {
        std::fprintf(stderr, "usage: quelvo_synth_raw SECONDS (0 < SECONDS <= 3600)\n");
        return 2;
    }
    const std::vector<float> samples = quelvo::synth(124.0, quelvo::FS_MINOR, seconds, 48000.0, 0.0);
    const std::size_t written = std::fwrite(samples.data(), sizeof(float), samples.size(), stdout);
    return written == samples.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
