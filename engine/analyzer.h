// Streaming analysis engine.
//
// An Analyzer is made for one sample rate and fed mono float blocks of any
// length. It cuts the stream into hops of 512 samples (10.7 ms at 48 kHz) and
// keeps, hop by hop: the level (rms), a silence counter, and an onset envelope
// of the last 12 s of non-silent hops. Every 8th hop (85 ms) a chroma frame
// from an 8192-point spectrum updates the pitch-class profile and the tuning
// estimate; about every half second an estimation pass runs the tempo step
// (with its voting) and then the key step.
//
// Latency at 48 kHz, for steady non-silent input: chroma after the first
// chroma frame (85 ms); key within one pass after the first or second chroma
// frame (~0.5 s); tuningCents after 13 chroma frames (~1.1 s); bpm once 5 s of
// onset frames exist. Silence (rms < 0.0005) freezes everything; sound that
// returns after more than 2.5 s of silence resets the analyzer.
//
// Feeding the same stream in blocks of any sizes gives the identical state.
// feed() allocates nothing in steady state. Cost on one core (`make bench`):
// about 0.6 ms per second of 48 kHz audio with AVX2, 0.8 ms with SSE2 (some
// 1,700 and 1,250 times real time); the vector level never changes a result. Not thread-safe: one context at a
// time calls feed()/reset() and reads the results.
//
// Non-finite samples (NaN, +-inf) are taken as 0 on arrival: they carry no
// usable level or pitch, and letting one into the history would poison the
// level, the spectra and every estimate built from them for 12 s or more.
// Finite samples beyond +-MAX_SAMPLE (2^24, far above any real signal's
// +-1) are clipped to it on arrival: a burst of 1e18 would otherwise square
// to infinity in the spectra. Within the bound every sample is taken as it
// is, so audio inside it gives exactly the results it always did; at the
// bound the largest squared sums stay some 2^40 below the float range.
#pragma once

#include "engine/change_detector.h"
#include "engine/beat_replay.h"
#include "engine/beat_tracker.h"
#include "engine/fft.h"
#include "engine/precise_key.h"
#include "engine/precise_tempo.h"
#include "engine/results.h"
#include "engine/simd.h"
#include "engine/tempo.h"
#include "engine/tuning.h"
#include "engine/voting.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quelvo {

inline constexpr float MAX_SAMPLE = 16777216.0f;  // 2^24

// A sample as the analyzer takes it: non-finite as 0, the rest clipped to
// +-MAX_SAMPLE, unchanged within.
inline float cleanSample(float x) {
    if (std::fabs(x) <= MAX_SAMPLE) {
        return x;
    }
    return std::isfinite(x) ? std::copysign(MAX_SAMPLE, x) : 0.0f;
}

// Samples per feed() call where the program chooses (self-test, file
// analysis): one hop, close to what one live capture read delivers.
inline constexpr std::size_t FEED_BLOCK = 512;

// Which estimator key() reports. Standard: the chroma profile above, as
// always. Precise: engine/precise_key.h, fed the same spectra (read further
// up, to its own top frequency) and the same tuning; it costs some 0.1 ms more
// per second of audio. Its file key (fileKey()) is estimated from all of the
// file's sound, across silent gaps, not only from what follows the last one.
enum class KeyMethod { Standard, Precise };

// Which estimator bpm() reports. Standard: the tempo step and its voting, as
// always. Precise: engine/precise_tempo.h, which reads what the tempo step
// computed on each pass and decides the metrical level, with the onset flux
// of the bands below 300 Hz as well (with the precise key as well, the
// analysis runs some 1,100 times real time with AVX2 and 900 with SSE2).
enum class TempoMethod { Standard, Precise };

class Analyzer {
public:
    // `level` picks the vector kernels; every level gives identical results.
    // Throws std::invalid_argument for a rate that is not finite or lies
    // outside 128/3 Hz .. MAX_RATE.
    explicit Analyzer(double sampleRate, SimdLevel level = bestSimdLevel());

    // Forgets everything learned from the stream and counts one more
    // generation. Keeps rms and the silence counter.
    void reset();

    // Chooses the estimator that key() and fileKey() report; Standard unless
    // called. The first choice of Precise starts the precise estimator with
    // `options` (meant for a fresh analyzer: started mid-stream, it begins
    // its estimate afresh); from then on it keeps running, also while
    // Standard is chosen again, so that switching back and forth re-reports
    // what each estimator has gathered. The standard key, chroma, tuning and
    // every other result are the same whichever is chosen.
    void setKeyMethod(KeyMethod method, const PreciseKeyOptions& options = {});
    KeyMethod keyMethod() const { return method_; }

    // Chooses the estimator that bpm() reports; Standard unless called. As
    // with the key, the precise estimator starts at the first choice of
    // Precise and keeps running from then on; the standard tempo goes on
    // unchanged whichever is chosen.
    void setTempoMethod(TempoMethod method, const PreciseTempoOptions& options = {});
    TempoMethod tempoMethod() const { return tempoMethod_; }

    // Turns the change detector (engine/change_detector.h) on or off; off
    // unless called. When it hears a new piece begin, the estimation
    // restarts as it does after a long silence: one more generation, the
    // precise key's whole-stream profile kept, except that the newest
    // seconds it compared (by then the new piece's) stay: their onsets and
    // pitch classes seed the fresh tempo and key. While it hears the beat stop
    // agreeing with the settled one, before it is sure of a new piece, bpm()
    // reports the tempo as not stable: a tempo the music may already have
    // left is not shown as settled. Apart from that, until it restarts,
    // every result is the same as with it off. The first call that turns it
    // on sets its options; turning it on or off starts its listening afresh.
    void setChangeDetection(bool on, const ChangeDetectorOptions& options = {});
    bool changeDetection() const { return detecting_; }
    // Restarts the change detector caused since construction.
    std::int64_t changesHeard() const { return changesHeard_; }
    const ChangeDetector* changeDetector() const { return detector_.get(); }
    // Beat tracking (engine/beat_tracker.h), off unless asked for; it
    // follows the tempo bpm() reports. beats(): beat times in seconds since
    // construction or reset(), the newest `maxBeats` (0: all); each beat is
    // there options.decisionSeconds (1 s) after it, the beats before the
    // first tempo come with it. finishBeats() commits those still awaiting
    // later sound, at the end of a file; with all beats kept (a file's) and
    // the precise tempo, it tracks them all again at the file's tempo
    // instead (engine/beat_replay.h). The tracker's onset value is the
    // onset envelope's flux with its bands weighted as options say (the
    // tempo's envelope stays as it is). Costs some 0.03 ms per second.
    void trackBeats(std::size_t maxBeats = BeatTracker::LIVE_BEATS, const BeatTrackerOptions& options = {});
    std::span<const double> beats() const { return beats_ ? beats_->beats() : std::span<const double>{}; }
    // The end of the newest hop on the beats' clock, in seconds (0 without
    // beat tracking): less the newest beat's time, how long ago it sounded.
    double beatClock() const { return beats_ ? static_cast<double>(beats_->hops()) / fps : 0.0; }
    void finishBeats();

    // Consumes one block of mono samples, in stream order; results are up to
    // date when it returns. An empty block does nothing.
    void feed(std::span<const float> samples);

    // Configuration.
    const double sr;
    const double fps;
    static constexpr std::int64_t HOP = 512;
    static constexpr std::int64_t N_ON = 2048;
    static constexpr std::int64_t N_CH = 8192;
    static constexpr std::int64_t CHROMA_EVERY = 8;
    static constexpr double ENV_SECONDS = 12.0;
    static constexpr double KEY_TIME_CONST = 25.0;
    static constexpr double SILENCE_RESET_SECONDS = 2.5;
    // Highest sample rate taken (the lowest is 128/3 Hz: 12 s of hops must
    // hold at least one).
    static constexpr double MAX_RATE = 1e15;

    // Results, read between calls.
    ResultSnapshot snapshot() const;
    const std::array<double, 12>& chroma() const { return chroma_; }
    float rms() const { return rms_; }
    // The live key, from the chosen estimator.
    const std::optional<KeyResult>& key() const { return reportsPrecise() ? precise_->key() : key_; }
    // The key of everything fed since construction or reset(). Precise: the
    // whole stream, silent gaps and the restarts after them included.
    // Standard: the same as key(), which covers only what followed the last
    // restart.
    const std::optional<KeyResult>& fileKey() const { return reportsPrecise() ? precise_->wholeKey() : key_; }
    // How tonal the sound is (engine/tonality.h), of the last seconds and of
    // everything fed since construction or reset(); only while the precise
    // key is reported, which then has no key for sound not tonal enough.
    std::optional<double> tonality() const { return reportsPrecise() ? precise_->tonality() : std::nullopt; }
    std::optional<double> fileTonality() const { return reportsPrecise() ? precise_->wholeTonality() : std::nullopt; }
    // The standard estimator's key, whichever method is chosen.
    const std::optional<KeyResult>& standardKey() const { return key_; }
    // The tempo, from the chosen estimator.
    const std::optional<BPMResult>& bpm() const {
        if (tempoDoubted_) {
            return doubtedBpm_;
        }
        return tempoMethod_ == TempoMethod::Precise ? preciseTempo_->bpm() : bpm_;
    }
    // The tempo of everything fed since construction or reset(). Precise:
    // the whole stream's (PreciseTempo::wholeTempo()), silent gaps and the
    // restarts after them included. Standard: the same as bpm() without
    // the change detector's doubt.
    std::optional<BPMResult> fileBpm() {
        return tempoMethod_ == TempoMethod::Precise ? preciseTempo_->wholeTempo() : bpm_;
    }
    // The standard tempo step's, whichever method is chosen.
    const std::optional<BPMResult>& standardBpm() const { return bpm_; }
    double silentSeconds() const { return silentSeconds_; }
    std::int64_t generation() const { return generation_; }
    const std::optional<double>& tuningCents() const { return tuning.tuningCents; }
    double tuningConf() const { return tuning.tuningConf; }

    // Internal state, exposed read-only for tests and diagnostics.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& bands() const { return bands_; }
    std::size_t envLength() const { return env.size(); }
    std::int64_t envCount() const { return envCount_; }
    std::int64_t silentHops() const { return silentHops_; }
    const TempoVoting& voting() const { return voting_; }
    const TuningIntegrator& tuningState() const { return tuning; }
    const PreciseKey* preciseKey() const { return precise_.get(); }
    const PreciseTempo* preciseTempo() const { return preciseTempo_.get(); }

private:
    void clearStream();
    void restartStream();
    // Hops from one estimation pass to the next, and their seconds.
    std::int64_t passHops() const { return static_cast<std::int64_t>(fps * 0.5); }
    double passSeconds() const { return static_cast<double>(passHops()) / fps; }
    bool reportsPrecise() const { return method_ == KeyMethod::Precise; }
    void hop();
    std::span<const float> history() const;
    // Whether the precise tempo reads the harmony (and this hop has sound).
    bool tempoHarmony() const {
        return preciseTempo_ && preciseTempo_->options().harmonyWeight > 0.0 && silentHops_ == 0;
    }
    // Whether the spectrum gave a chroma frame.
    bool chromaFrame();
    void estimationPass();
    // Restarts the estimation for a new piece the detector heard, seeded
    // with its newest seconds.
    void restartForNewPiece();

    std::vector<std::pair<std::int64_t, std::int64_t>> bands_;  // before the transforms
    FFT fftOn;
    FFT fftCh;
    std::vector<float> env;
    std::int64_t envPos = 0;
    std::int64_t envCount_ = 0;
    std::vector<float> prevLog;
    std::vector<double> prevLow_;    // the precise tempo's low bands, as it reads them
    std::vector<double> prevLevel_;  // every band's linear magnitude, up to the backbeat's top
    std::vector<float> hist;         // newest N_CH samples, stored twice (see feed)
    std::size_t histPos = 0;
    std::int64_t sinceHop = 0;
    std::int64_t chromaTick = 0;
    std::int64_t frameTick = 0;
    std::int64_t silentHops_ = 0;
    TempoVoting voting_;
    TempoEstimator tempo;

    std::array<double, 12> chroma_{};
    float rms_ = 0.0f;
    std::optional<KeyResult> key_;
    std::optional<BPMResult> bpm_;
    double silentSeconds_ = 0.0;
    std::int64_t generation_ = 0;
    TuningIntegrator tuning;
    std::unique_ptr<PreciseKey> precise_;
    KeyMethod method_ = KeyMethod::Standard;  // Precise only with precise_
    std::unique_ptr<PreciseTempo> preciseTempo_;
    TempoMethod tempoMethod_ = TempoMethod::Standard;  // Precise only with preciseTempo_
    std::unique_ptr<ChangeDetector> detector_;
    bool detecting_ = false;  // true only with detector_
    // The newest onsets, kept across a restart by the detector.
    std::vector<float> envKept_;
    // The reported tempo, not stable, while the detector doubts the beat.
    std::optional<BPMResult> doubtedBpm_;
    bool tempoDoubted_ = false;
    std::int64_t changesHeard_ = 0;
    std::array<double, 12> chromaBefore_{};  // the profile before the latest chroma frame
    std::unique_ptr<BeatTracker> beats_;
    BeatTrackerOptions beatOptions_;
    std::unique_ptr<BeatReplay> replay_;  // a file's (all beats kept), for finishBeats()
    std::vector<float> beatWeights_;      // by onset band, for the beat tracker's flux
};

}  // namespace quelvo
