// Runs the key estimators over the key data set (bench/keyset) and prints one
// line per file and method:
//   method  file  split  true_tonic  true_minor  tonic  minor  conf
// Usage: quelvo_key_eval MANIFEST AUDIO_DIR [--profiles] [--split S] [METHOD...]
// --profiles prints instead, per development file, its whole-file precise
// profile rotated to the true tonic (for learning key profiles).
// --split S reads only the files of split S.
// METHOD: NAME=option,option,... from the precise defaults, options being
// live=1 (the live key at the end instead of the whole file's) and, for the
// tonality, tmin=X tshow=X tfull=X (gate thresholds) tdb=X tdrop=X ttc=X
// tgrid=X (meter); or "standard". Without any: the standard key, and the
// precise key of the whole file and live at its end.
// bench/key-accuracy.sh turns the lines into the accuracy tables.
#include "bench/evaluation.h"
#include "engine/analyzer.h"
#include "engine/precise_key.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using quelvo::PreciseKeyOptions;

struct Method {
    std::string name;
    bool precise;
    PreciseKeyOptions options;
    bool whole = true;  // whole-file key rather than the live key at the end
};

std::vector<Method> methods() {
    return {
        {"standard", false, {}, false},
        {"precise-live-key-at-end", true, {}, false},
        {"precise", true, {}},
    };
}

Method parseMethod(const std::string& spec) {
    const quelvo::MethodSpec named = quelvo::splitMethod(spec);
    Method m{named.name, true, {}};
    if (!named.hasSettings) {
        m.precise = spec != "standard";
        m.whole = m.precise;
        return m;
    }
    for (const auto& [k, v] : named.settings) {
        PreciseKeyOptions& o = m.options;
        if (k == "live")
            m.whole = v != "1";
        else if (k == "tmin")
            o.minTonality = std::stod(v);
        else if (k == "tfull")
            o.fullTonality = std::stod(v);
        else if (k == "tshow")
            o.showTonality = std::stod(v);
        else if (k == "tdb")
            o.tonality.floorDb = std::stod(v);
        else if (k == "tdrop")
            o.tonality.maxDropDb = std::stod(v);
        else if (k == "ttc")
            o.tonality.liveTimeConstant = std::stod(v);
        else if (k == "tgrid")
            o.tonality.gridPower = std::stod(v);
        else {
            std::cerr << "unknown option " << k << "\n";
            std::exit(2);
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: quelvo_key_eval MANIFEST AUDIO_DIR [--profiles]\n";
        return 2;
    }
    bool dumpProfiles = false;
    std::string onlySplit;
    std::vector<Method> list;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profiles") {
            dumpProfiles = true;
        } else if (arg == "--split" && i + 1 < argc) {
            onlySplit = argv[++i];
        } else {
            list.push_back(parseMethod(arg));
        }
    }
    if (list.empty()) {
        list = methods();
    }
    quelvo::forEachPiece(
        argv[1], argv[2], onlySplit,
        [&](const std::vector<std::string>& columns, const std::vector<float>& samples, double sr) {
            const std::string& file = columns[0];
            const std::string& split = columns[1];
            const int tonic = columns.size() > 2 ? std::atoi(columns[2].c_str()) : 0;
            const int minor = columns.size() > 3 ? std::atoi(columns[3].c_str()) : 0;
            for (const Method& m : list) {
                if (dumpProfiles && list.size() > 1 && m.name != "precise") {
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
                    for (int i = 0; i < 12; ++i) {
                        std::printf("\t%.6f", p[static_cast<std::size_t>((i + tonic) % 12)]);
                    }
                    std::printf("\n");
                    continue;
                }
                const auto& k = m.whole ? a.fileKey() : a.key();
                std::optional<double> tonality;
                if (const quelvo::PreciseKey* p = a.preciseKey()) {
                    tonality = m.whole ? p->wholeTonality() : p->tonality();
                }
                std::printf("%s\t%s\t%s\t%d\t%d\t%lld\t%d\t%.6f\t%.4f\n", m.name.c_str(), file.c_str(), split.c_str(),
                            tonic, minor, k ? static_cast<long long>(k->tonic) : -1L,
                            k ? static_cast<int>(k->minor) : 0, k ? k->conf : 0.0,
                            m.precise ? tonality.value_or(0.0) : -1.0);
            }
            std::fflush(stdout);
        });
    return 0;
}
