// The change detector on rendered music: pieces of the tempo data set's
// development part (bench/tempo-set/make-temposet.sh) joined without a gap,
// and each one whole. Skipped when the data set is not built
// (QUELVO_TEMPOSET_DIR, default /tmp/quelvo-temposet).
#include "bench/mono_file.h"
#include "engine/analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quelvo {
namespace {

std::string dataDir() {
    const char* dir = std::getenv("QUELVO_TEMPOSET_DIR");
    return dir ? dir : "/tmp/quelvo-temposet";
}

// The file's samples without its silent ends, so that a join leaves no gap.
std::vector<float> trimmed(const std::string& file) {
    auto audio = readMono(dataDir() + "/audio/" + file);
    if (!audio || audio->second != 44100.0) {
        ADD_FAILURE() << "cannot read " << file << " at 44.1 kHz";
        return {};
    }
    std::vector<float>& x = audio->first;
    auto loud = [&](std::size_t from) {
        float s = 0.0f;
        for (std::size_t i = from; i < std::min(from + 512, x.size()); ++i) {
            s += x[i] * x[i];
        }
        return std::sqrt(s / 512.0f) >= 0.002f;
    };
    std::size_t end = x.size();
    while (end >= 512 && !loud(end - 512)) {
        end -= 512;
    }
    std::size_t begin = 0;
    while (begin + 512 <= end && !loud(begin)) {
        begin += 512;
    }
    return {x.begin() + static_cast<std::ptrdiff_t>(begin), x.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Seconds at which the detector restarted the estimation.
std::vector<double> restarts(const std::vector<float>& x) {
    Analyzer a(44100.0);
    a.setChangeDetection(true);
    std::vector<double> at;
    for (std::size_t pos = 0; pos < x.size(); pos += 512) {
        const std::int64_t before = a.changesHeard();
        a.feed(std::span(x).subspan(pos, std::min<std::size_t>(512, x.size() - pos)));
        if (a.changesHeard() != before) {
            at.push_back(static_cast<double>(pos + 512) / 44100.0);
        }
    }
    return at;
}

class RenderedPieces : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(dataDir() + "/manifest.tsv")) {
            GTEST_SKIP() << "no tempo data set in " << dataDir();
        }
    }
};

TEST_F(RenderedPieces, GaplessPairsRestartSoonAfterTheJoin) {
    // Development pairs of another key and tempo, from bench/track-change.sh.
    const std::pair<const char*, const char*> pairs[] = {
        {"abc_demo_2.wav", "abc_voices_7.wav"},
        {"openttd_baseset_openmsx_harp_harmony.wav", "openttd_baseset_openmsx_mighty_giant_run.wav"},
        {"planetblupi_music_music009.wav", "simutrans_music_02-Gotta-catch-that-train.wav"},
        {"simutrans_music_21-Dusty-Eyes.wav", "simutrans_music_23-Something-for-Silver-Sand.wav"},
        {"simutrans_music_42-Stranger-Echoes.wav", "simutrans_music_46-House-in-the-station.wav"},
    };
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        std::vector<float> x = trimmed(first);
        const double join = static_cast<double>(x.size()) / 44100.0;
        const std::vector<float> b = trimmed(second);
        x.insert(x.end(), b.begin(), b.end());
        const std::vector<double> at = restarts(x);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_GT(at[0], join);
        EXPECT_LT(at[0], join + 8.0);
    }
}

TEST_F(RenderedPieces, WholeDevelopmentPiecesStayWithinTheRestartBudget) {
    // Originals never restart; with their degraded copies (reverb, noise, a
    // narrow band) at most one restart an hour.
    std::ifstream manifest(dataDir() + "/manifest.tsv");
    std::string line;
    int pieces = 0;
    std::size_t restarted = 0;
    double seconds = 0.0;
    while (std::getline(manifest, line)) {
        std::istringstream row(line);
        std::string file, split, bpm, perBar, name, variant;
        for (std::string* field : {&file, &split, &bpm, &perBar, &name, &variant}) {
            std::getline(row, *field, '\t');
        }
        if (split != "dev") {
            continue;
        }
        SCOPED_TRACE(file);
        const std::vector<float> x = trimmed(file);
        const std::size_t n = restarts(x).size();
        if (variant == "orig") {
            EXPECT_EQ(n, 0u);
        }
        restarted += n;
        seconds += static_cast<double>(x.size()) / 44100.0;
        ++pieces;
    }
    EXPECT_GE(pieces, 120);
    EXPECT_LE(static_cast<double>(restarted), seconds / 3600.0);
}

}  // namespace
}  // namespace quelvo
