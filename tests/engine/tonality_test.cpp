// The tonality measure and the precise key's silence about sound without a
// key: synthetic chords, noise colours, clicks and a speech-like voice, each
// through a whole analyzer.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "engine/analyzer.h"
#include "engine/precise_key.h"
#include "engine/tonality.h"
#include "tests/support/nontonal_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quelvo {
namespace {

using test::Colour;
using test::Noise;

constexpr double kSr = 48000.0;

std::vector<float> noise(Colour c, double seconds, double amplitude, std::uint64_t seed) {
    return test::noise(c, seconds, kSr, amplitude, seed);
}

std::vector<float> clicks(double seconds, double perSecond, bool random, std::uint64_t seed) {
    return test::clicks(seconds, kSr, perSecond, random, seed);
}

std::vector<float> speechLike(double seconds, std::uint64_t seed) { return test::speechLike(seconds, kSr, seed); }

std::vector<float> chords(const Progression& p, double seconds) {
    return synthWithNoiseLevel(112.0, p, seconds, kSr, 0.0, 0.0);
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b, double gainB) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] += static_cast<float>(gainB * b[i]);
    return a;
}

double rms(const std::vector<float>& s) {
    double sum = 0.0;
    for (float v : s) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(s.size()));
}

// `music` with white noise at `snrDb` below it (by RMS level).
std::vector<float> withNoise(const std::vector<float>& music, double snrDb) {
    const auto w = noise(Colour::White, static_cast<double>(music.size()) / kSr, 1.0, 99);
    return mixed(music, w, rms(music) / rms(w) * std::pow(10.0, -snrDb / 20.0));
}

void feed(Analyzer& a, std::span<const float> s) {
    for (std::size_t pos = 0; pos < s.size(); pos += 512) {
        a.feed(s.subspan(pos, std::min<std::size_t>(512, s.size() - pos)));
    }
}

Analyzer precise() {
    Analyzer a(kSr);
    a.setKeyMethod(KeyMethod::Precise);
    return a;
}

TEST(Tonality, KeysOnlyWhereThereIsOne) {
    struct Case {
        std::string name;
        std::function<std::vector<float>()> signal;
        int tonic;  // -1: no key, nor a confident one
        bool minor;
    };
    const std::vector<Case> cases = {
        {"D major chords", [] { return chords(D_MAJOR, 20.0); }, 2, false},
        {"A minor chords", [] { return chords(A_MINOR, 20.0); }, 9, true},
        {"F# minor chords", [] { return chords(FS_MINOR, 20.0); }, 6, true},
        {"D major chords, noise 20 dB below", [] { return withNoise(chords(D_MAJOR, 20.0), 20.0); }, 2, false},
        {"A minor chords, noise 10 dB below", [] { return withNoise(chords(A_MINOR, 20.0), 10.0); }, 9, true},
        {"D major chords, noise as loud", [] { return withNoise(chords(D_MAJOR, 20.0), 0.0); }, 2, false},
        {"D major chords, noise 15 dB above", [] { return withNoise(chords(D_MAJOR, 20.0), -15.0); }, -1, false},
        {"white noise", [] { return noise(Colour::White, 20.0, 0.3, 1); }, -1, false},
        {"pink noise", [] { return noise(Colour::Pink, 20.0, 0.3, 2); }, -1, false},
        {"brown noise", [] { return noise(Colour::Brown, 20.0, 0.3, 3); }, -1, false},
        {"steady clicks", [] { return clicks(20.0, 4.0, false, 4); }, -1, false},
        {"random clicks", [] { return clicks(20.0, 9.0, true, 5); }, -1, false},
        {"speech-like voice", [] { return speechLike(20.0, 6); }, -1, false},
    };
    for (const Case& c : cases) {
        Analyzer a = precise();
        feed(a, c.signal());
        ASSERT_TRUE(a.tonality().has_value()) << c.name;
        ASSERT_TRUE(a.fileTonality().has_value()) << c.name;
        const double live = *a.tonality();
        const double whole = *a.fileTonality();
        if (c.tonic >= 0) {
            for (const auto* k : {&a.key(), &a.fileKey()}) {
                ASSERT_TRUE(k->has_value()) << c.name << " tonality " << live << " / " << whole;
                EXPECT_EQ((*k)->tonic, c.tonic) << c.name;
                EXPECT_EQ((*k)->minor, c.minor) << c.name;
            }
        } else {
            for (const auto* k : {&a.key(), &a.fileKey()}) {
                EXPECT_TRUE(!k->has_value() || (*k)->conf < 0.3)
                    << c.name << ": " << (*k)->tonic << " at " << (*k)->conf << ", tonality " << live << " / " << whole;
            }
        }
        // The standard key is the standard key: it has no say about tonality.
        EXPECT_EQ(a.snapshot().tonality, a.tonality()) << c.name;
        std::printf("%-36s tonality live %.3f whole %.3f\n", c.name.c_str(), live, whole);
    }
}

TEST(Tonality, ConfidenceFallsWithTonality) {
    // The same music under more and more noise: the key stays right as long
    // as it shows, and its confidence never rises as the noise does.
    const auto music = chords(A_MINOR, 20.0);
    double lastConf = 2.0;
    double lastTonality = 2.0;
    for (double snr : {30.0, 10.0, 5.0, 0.0, -5.0, -10.0}) {
        Analyzer a = precise();
        feed(a, withNoise(music, snr));
        ASSERT_TRUE(a.fileTonality().has_value());
        EXPECT_LT(*a.fileTonality(), lastTonality) << snr;
        lastTonality = *a.fileTonality();
        const double conf = a.fileKey() ? a.fileKey()->conf : 0.0;
        if (a.fileKey()) {
            EXPECT_EQ(a.fileKey()->tonic, 9) << snr;
        }
        EXPECT_LE(conf, lastConf + 0.02) << snr;
        lastConf = conf;
    }
    EXPECT_FALSE(Analyzer(kSr).snapshot().tonality.has_value());
}

TEST(Tonality, LiveKeyGivesWayToSpeechAndComesBackWithMusic) {
    // Music, then the voice, then music again, fed as live capture would be:
    // the live key must be gone within a few seconds of the voice and back
    // within a few seconds of the music (a first key takes about one), while
    // the file key stays with the music.
    Analyzer a = precise();
    const double step = 0.1;
    auto firstTimeWhere = [&](const std::vector<float>& s, const std::function<bool()>& done) {
        const auto n = static_cast<std::size_t>(step * kSr);
        for (std::size_t pos = 0; pos < s.size(); pos += n) {
            feed(a, std::span(s).subspan(pos, std::min(n, s.size() - pos)));
            if (done()) return static_cast<double>(pos + n) / kSr;
        }
        return -1.0;
    };
    const auto music = chords(D_MAJOR, 20.0);
    const double first = firstTimeWhere(music, [&] { return a.key().has_value(); });
    ASSERT_GE(first, 0.0);
    ASSERT_EQ(a.key()->tonic, 2);
    const double gone = firstTimeWhere(speechLike(20.0, 7), [&] { return !a.key().has_value(); });
    const double back = firstTimeWhere(chords(D_MAJOR, 20.0), [&] { return a.key().has_value(); });
    std::printf("first key after %.1f s; gone %.1f s into the voice; back %.1f s into the music\n", first, gone, back);
    EXPECT_GE(gone, 0.0);
    EXPECT_LE(gone, 4.0);
    EXPECT_GE(back, 0.0);
    EXPECT_LE(back, first + 1.5);
    ASSERT_TRUE(a.key().has_value());
    EXPECT_EQ(a.key()->tonic, 2);
    ASSERT_TRUE(a.fileKey().has_value());
    EXPECT_EQ(a.fileKey()->tonic, 2);
}

TEST(Tonality, MeterAloneOnOneFrameKind) {
    // A held A4 of three partials in every frame is tonal, the same frames
    // with their magnitudes scattered by noise are not, and frames too short
    // change nothing.
    const std::int64_t lo = 9;
    const std::int64_t hi = 358;
    TonalityMeter m(lo, hi, 4096.0 / kSr, kSr / 8192.0);
    EXPECT_FALSE(m.live().has_value());
    std::vector<float> tone(400, 1e-3f);
    for (int h = 1; h <= 3; ++h) {
        const auto k = static_cast<std::size_t>(std::lround(440.0 * h / (kSr / 8192.0)));
        tone[k - 1] = 0.5f / static_cast<float>(h);
        tone[k] = 1.0f / static_cast<float>(h);
        tone[k + 1] = 0.5f / static_cast<float>(h);
    }
    for (int i = 0; i < 30; ++i) m.addFrame(tone);
    ASSERT_TRUE(m.live().has_value());
    EXPECT_GT(*m.live(), 0.9);
    m.addFrame(std::span(tone).first(static_cast<std::size_t>(hi)));  // too short: ignored
    EXPECT_GT(*m.whole(), 0.9);

    m.reset();
    EXPECT_FALSE(m.whole().has_value());
    Noise n{11};
    std::vector<float> scattered(400);
    for (int i = 0; i < 30; ++i) {
        for (float& v : scattered) v = static_cast<float>(std::fabs(n.next()));
        m.addFrame(scattered);
    }
    ASSERT_TRUE(m.live().has_value());
    EXPECT_LT(*m.live(), 0.05);
}

}  // namespace
}  // namespace quelvo
