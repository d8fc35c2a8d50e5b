// Runs the key estimators over the key data set (bench/keyset) and prints one
// line per file and method:
//   method  file  split  true_tonic  true_minor  tonic  minor  conf
// Usage: quelvo_key_eval MANIFEST AUDIO_DIR [--profiles]
// --profiles prints instead, per development file, its whole-file precise
// profile rotated to the true tonic (for learning key profiles).
// bench/key-accuracy.sh turns the lines into the accuracy tables.
#include "engine/analyzer.h"
#include "engine/precise_key.h"

#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quelvo::KeyProfileSet;
using quelvo::PreciseKeyOptions;

struct Method {
    std::string name;
    bool precise;
    PreciseKeyOptions options;
    bool whole = true;  // whole-file key rather than the live key at the end
};

std::vector<Method> methods() {
    std::vector<Method> list;
    list.push_back({"standard", false, {}, false});
    PreciseKeyOptions o;
    o.useTuning = false;
    o.whitening = false;
    o.transcription = false;
    o.bassTreble = false;
    o.profiles = KeyProfileSet::KrumhanslKessler;
    list.push_back({"1-peaks-semitone-KK", true, o});
    o.useTuning = true;
    list.push_back({"2-+tuning", true, o});
    o.whitening = true;
    list.push_back({"3-+whitening", true, o});
    o.transcription = true;
    list.push_back({"4-+transcription", true, o});
    o.bassTreble = true;
    list.push_back({"5-+bass/treble", true, o});
    o.profiles = KeyProfileSet::Temperley;
    list.push_back({"6-profile-Temperley", true, o});
    o.profiles = KeyProfileSet::AlbrechtShanahan;
    list.push_back({"6-profile-Albrecht-Shanahan", true, o});
    o.profiles = KeyProfileSet::Learned;
    list.push_back({"6-profile-learned", true, o});
    PreciseKeyOptions d;
    list.push_back({"precise-live-at-end", true, d, false});
    {
        PreciseKeyOptions w = d;
        w.maxHz = 4000.0;
        list.push_back({"x-top-4000Hz", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.whitening = false;
        list.push_back({"x-no-whitening", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.transcription = false;
        list.push_back({"x-no-transcription", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.bassWeight = 1.0;
        list.push_back({"x-bass-weight-1", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.bassWeight = 0.25;
        list.push_back({"x-bass-weight-0.25", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.partialDecay = 0.5;
        list.push_back({"x-partials-0.5", true, w});
    }
    {
        PreciseKeyOptions w = d;
        w.partialDecay = 0.85;
        list.push_back({"x-partials-0.85", true, w});
    }
    list.push_back({"precise", true, d});
    return list;
}

std::optional<std::pair<std::vector<float>, double>> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return std::nullopt;
    }
    std::vector<float> inter(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float s = 0.0f;
        for (int c = 0; c < info.channels; ++c) {
            s += inter[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)];
        }
        mono[i] = s / static_cast<float>(info.channels);
    }
    return std::make_pair(std::move(mono), static_cast<double>(info.samplerate));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: quelvo_key_eval MANIFEST AUDIO_DIR [--profiles]\n";
        return 2;
    }
    const bool dumpProfiles = argc > 3 && std::string(argv[3]) == "--profiles";
    std::ifstream manifest(argv[1]);
    const std::string dir = argv[2];
    const std::vector<Method> list = methods();
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        std::string file;
        std::string split;
        int tonic = 0;
        int minor = 0;
        in >> file >> split >> tonic >> minor;
        const auto audio = readMono(dir + "/" + file);
        if (!audio) {
            std::cerr << "cannot read " << file << "\n";
            continue;
        }
        const auto& [samples, sr] = *audio;
        for (const Method& m : list) {
            if (dumpProfiles && m.name != "precise") {
                continue;
            }
            quelvo::Analyzer a(sr);
            if (m.precise) {
                a.setKeyMethod(quelvo::KeyMethod::Precise, m.options);
            }
            for (std::size_t pos = 0; pos < samples.size(); pos += 4096) {
                a.feed(std::span(samples).subspan(pos, std::min<std::size_t>(4096, samples.size() - pos)));
            }
            if (dumpProfiles) {
                if (split != "dev") {
                    continue;
                }
                const auto& p = a.preciseKey()->wholeProfile();
                std::printf("%d", minor);
                for (int i = 0; i < 24; ++i) {
                    const int src = (i < 12 ? 0 : 12) + (i % 12 + tonic) % 12;
                    std::printf("\t%.6f", p[static_cast<std::size_t>(src)]);
                }
                std::printf("\n");
                continue;
            }
            const auto& k = m.whole ? a.fileKey() : a.key();
            std::printf("%s\t%s\t%s\t%d\t%d\t%lld\t%d\t%.6f\n", m.name.c_str(), file.c_str(), split.c_str(),
                        tonic, minor, k ? static_cast<long long>(k->tonic) : -1L,
                        k ? static_cast<int>(k->minor) : 0, k ? k->conf : 0.0);
        }
        std::fflush(stdout);
    }
    return 0;
}
