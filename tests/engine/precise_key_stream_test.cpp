// The precise key's whole output, block by block, pinned: a digest of every
// key, confidence, tonality and profile value it reports over fixed streams
// must stay what the design gives. A change that means to keep the estimator
// as it is (a rearrangement, a removed branch it never took) keeps this digest;
// one that changes what it reports must say so and pin the new digest.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"
#include "engine/precise_key.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvo {
namespace {

constexpr double kSr = 48000.0;

// FNV-1a over the bits of every value added.
class Digest {
public:
    void add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h_ = (h_ ^ ((v >> (8 * i)) & 0xff)) * 0x100000001b3ULL;
        }
    }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
    void add(const std::optional<KeyResult>& k) {
        add(std::uint64_t{k.has_value()});
        if (k) {
            add(static_cast<std::uint64_t>(k->tonic * 2 + k->minor));
            add(static_cast<std::uint64_t>(k->altTonic * 2 + k->altMinor));
            add(k->conf);
        }
    }
    void add(const std::optional<double>& v) {
        add(std::uint64_t{v.has_value()});
        if (v) {
            add(*v);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Music in three keys, one of them detuned, with a silent gap (a restart of
// the live key) and a stretch of noise (the tonality gate), fed in blocks of
// 1000 samples; everything the estimator reports after each block.
std::uint64_t streamDigest() {
    std::vector<float> s = synthWithNoiseLevel(112.0, D_MAJOR, 20.0, kSr, 0.0, 0.0);
    const auto minor = synthWithNoiseLevel(97.0, FS_MINOR, 15.0, kSr, -23.0, 0.0);
    s.insert(s.end(), minor.begin(), minor.end());
    s.resize(s.size() + static_cast<std::size_t>(4 * kSr), 0.0f);
    const auto major = synthWithNoiseLevel(131.0, C_MAJOR, 15.0, kSr, 12.0, 0.0);
    s.insert(s.end(), major.begin(), major.end());
    std::uint32_t x = 20261217;  // a fixed noise, not the synthesiser's
    for (int i = 0; i < static_cast<int>(6 * kSr); ++i) {
        x = x * 1664525u + 1013904223u;
        s.push_back(static_cast<float>(static_cast<std::int32_t>(x)) * 1.0e-10f);
    }
    Analyzer a(kSr);
    a.setKeyMethod(KeyMethod::Precise);
    Digest d;
    for (std::size_t pos = 0; pos < s.size(); pos += 1000) {
        a.feed(std::span(s).subspan(pos, std::min<std::size_t>(1000, s.size() - pos)));
        const PreciseKey& p = *a.preciseKey();
        d.add(p.key());
        d.add(p.wholeKey());
        d.add(p.tonality());
        d.add(p.wholeTonality());
        for (std::size_t i = 0; i < 12; ++i) {
            d.add(p.liveProfile()[i]);
            d.add(p.wholeProfile()[i]);
        }
    }
    return d.value();
}

TEST(PreciseKeyStream, ReportsExactlyWhatTheDesignGives) { EXPECT_EQ(streamDigest(), 0x87b1be85f9a46ULL); }

}  // namespace
}  // namespace quelvo
