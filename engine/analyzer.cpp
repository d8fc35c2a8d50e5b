/*
 * Turns a mono sample stream into level, onset, pitch-class, key and tempo results through a fixed
 * chain of counters. feed() fills a doubled ring and calls hop() at each 512-sample boundary;
 * hop() measures the level and onset flux, then triggers chromaFrame() and estimationPass() from
 * their own tick counts. The envelope and chroma profile gathered by the first two are what the
 * pass reads. The optional estimators hang off the same steps as owned pointers, so a null pointer
 * means that the feature was not asked for. Restarts come in three depths: reset(),
 * restartStream() and restartForNewPiece().
 */
#include "engine/analyzer.h"

#include "engine/key.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quelvo {

namespace {

// Runs in the initializer of sr, the first member, so a bad rate throws before any buffer is sized
// from it.
double checkedRate(double sampleRate) {
    // The envelope ring must hold at least one frame: rate / 512 * 12 >= 1.
    // The top bound keeps the ring's length a number a size_t can take; a
    // ring for such a rate could never be allocated anyway.
    if (!std::isfinite(sampleRate) || sampleRate / Analyzer::HOP * Analyzer::ENV_SECONDS < 1.0 ||
        sampleRate > Analyzer::MAX_RATE) {
        char got[32];
        // to_chars writes no terminating zero, hence the string built from the pointer pair.
        const auto end = std::to_chars(got, got + sizeof got, sampleRate).ptr;
        throw std::invalid_argument("Analyzer needs a finite sample rate from 128/3 Hz (42.666...) to 1e15 Hz (got " +
                                    std::string(got, end) + ")");
    }
    return sampleRate;
}

// Splits the onset spectrum into up to 24 logarithmic bands, as half-open bin ranges [low, high)
// that follow one another without gaps. At 48 kHz a bin is 23.4375 Hz wide and maxBin is 469: the
// first bands are [1,2), [2,3), [3,4), and the ninth is [9,12).
std::vector<std::pair<std::int64_t, std::int64_t>> onsetBands(double sr) {
    std::vector<std::pair<std::int64_t, std::int64_t>> bands;
    const double binHz = sr / Analyzer::N_ON;
    auto maxBin = static_cast<std::int64_t>(11000.0 / binHz);
    // Bin 1024 is half the transform length, so the exclusive limit stops there however low the
    // rate is.
    if (maxBin > 1023) {
        maxBin = 1024;
    }
    // Bin 0 is left out, so fewer than two bins leave no band. That happens above about 11.26 MHz,
    // and the flux then stays 0.
    if (maxBin < 2) {
        return bands;
    }
    std::int64_t low = 1;
    for (int i = 1; i <= 24; ++i) {
        // Band edge 30 * (11000/30)^(i/24) Hz, in bins.
        const double edge = std::pow(366.6666666666667, i / 24.0) * 30.0 / binHz;
        // Low edges lie closer together than one bin, so each band is forced to be at least one
        // bin wide. At 48 kHz the fourth edge rounds to bin 3 while low is already 4, which gives
        // [4,5).
        const std::int64_t high = std::max(static_cast<std::int64_t>(std::round(edge)), low + 1);
        bands.emplace_back(low, std::min(high, maxBin));
        if (high >= maxBin) {
            break;
        }
        low = std::min(high, maxBin);
    }
    return bands;
}

// The onset frame reads the spectrum up to the top of the highest band only.
std::int64_t onsetBinsRead(const std::vector<std::pair<std::int64_t, std::int64_t>>& bands) {
    return bands.empty() ? 0 : bands.back().second;
}

// How long after an attack the onset envelope peaks: the frame ends at the
// hop, and its flux is largest when the attack has reached about the middle
// of the 2048-sample window (measured on click tracks).
constexpr double ONSET_DELAY_SAMPLES = Analyzer::N_ON / 2;

}  // namespace

// The initializers depend on declaration order: sr, then fps, then bands_, whose top bin sizes
// fftOn. At 48 kHz env holds 93.75 * 12 = 1125 hops. The closing reset() also raises the
// generation to 1.
Analyzer::Analyzer(double sampleRate, SimdLevel level)
    : sr(checkedRate(sampleRate)),
      fps(sr / HOP),
      bands_(onsetBands(sr)),
      fftOn(N_ON, onsetBinsRead(bands_), level),
      fftCh(N_CH, chromaBinsRead(sr, N_CH / 2), level),
      env(static_cast<std::size_t>(fps * ENV_SECONDS)),
      hist(2 * static_cast<std::size_t>(N_CH)),
      tempo(static_cast<std::size_t>(fps * ENV_SECONDS), fps, level) {
    prevLog.assign(bands_.size(), 0.0f);
    prevLow_.assign(bands_.size(), 0.0);
    prevLevel_.assign(bands_.size(), 0.0);
    reset();
}

// Copies the values, so a snapshot stays as it is while feeding goes on. Key and tempo come from
// the chosen estimators; the chroma and tuning are the shared ones.
ResultSnapshot Analyzer::snapshot() const {
    return {key(),       bpm(),     rms_, chroma_, silentSeconds_, tuning.tuningCents, tuning.tuningConf,
            generation_, tonality()};
}

void Analyzer::setKeyMethod(KeyMethod method, const PreciseKeyOptions& options) {
    method_ = method;
    if (method == KeyMethod::Standard || precise_) {
        return;
    }
    precise_ = std::make_unique<PreciseKey>(sr, options);
    // The standard steps read the same lowest bins of a longer transform,
    // and the transform gives each bin the same value whatever their number.
    const std::int64_t bins = std::max(chromaBinsRead(sr, N_CH / 2), precise_->binsRead());
    // The transform is replaced only when more bins are needed, so the standard steps never lose
    // any they read.
    if (bins > fftCh.bins()) {
        fftCh = FFT(N_CH, bins, fftCh.level());
    }
}

void Analyzer::setTempoMethod(TempoMethod method, const PreciseTempoOptions& options) {
    // The estimator is built before the method is switched, because bpm() dereferences
    // preciseTempo_ as soon as Precise is set.
    if (method == TempoMethod::Precise && !preciseTempo_) {
        preciseTempo_ = std::make_unique<PreciseTempo>(fps, options);
    }
    tempoMethod_ = method;
    // A doubted tempo was copied from the estimator reported until now, so it must not outlive the
    // switch.
    tempoDoubted_ = false;
}

void Analyzer::setChangeDetection(bool on, const ChangeDetectorOptions& options) {
    if (on && !detector_) {
        detector_ = std::make_unique<ChangeDetector>(fps, passSeconds(), options);
        // Sized once here so that a restart in mid-stream needs no allocation, and capped at the
        // envelope's length, since no more onsets than that exist to be kept.
        envKept_.resize(static_cast<std::size_t>(
            std::min(fps * detector_->options().shortSeconds, static_cast<double>(env.size()))));
    }
    detecting_ = on;
    tempoDoubted_ = false;
    if (detector_) {
        detector_->reset();
    }
}

// Only the first call has an effect; later calls leave the tracker and its options alone. A band's
// weight starts at 1 and gains lowWeight or highWeight according to where its top edge lies.
void Analyzer::trackBeats(std::size_t maxBeats, const BeatTrackerOptions& options) {
    if (!beats_) {
        beats_ = std::make_unique<BeatTracker>(fps, ONSET_DELAY_SAMPLES / sr, maxBeats, options);
        beatOptions_ = options;
        if (maxBeats == 0) {
            replay_ = std::make_unique<BeatReplay>();
        }
        const double binHz = sr / N_ON;
        beatWeights_.clear();
        for (const auto& [low, high] : bands_) {
            const double top = static_cast<double>(high) * binHz;
            beatWeights_.push_back(static_cast<float>(1.0 +
                                                      (top <= BeatTrackerOptions::LOW_HZ ? options.lowWeight : 0.0) +
                                                      (top > BeatTrackerOptions::HIGH_HZ ? options.highWeight : 0.0)));
        }
    }
}

// The second tracking goes into a fresh tracker, which replaces the live one only if replay()
// succeeds. Without a file tempo, or when the replay fails, the live tracker's own beats are
// completed instead.
void Analyzer::finishBeats() {
    if (!beats_) {
        return;
    }
    if (replay_ && tempoMethod_ == TempoMethod::Precise) {
        if (const auto file = fileBpm()) {
            auto fresh = std::make_unique<BeatTracker>(fps, ONSET_DELAY_SAMPLES / sr, 0, beatOptions_);
            if (replay_->replay(file->value, *fresh)) {
                beats_ = std::move(fresh);
                return;
            }
        }
    }
    beats_->finish();
}

// Goes further than a restart: after the shared clearing, the beat tracker, its replay and the
// precise estimators are also told to drop what they keep across restarts.
void Analyzer::reset() {
    clearStream();
    if (beats_) {
        beats_->reset();
    }
    if (replay_) {
        replay_->reset();
    }
    if (precise_) {
        precise_->reset();
    }
    if (preciseTempo_) {
        preciseTempo_->reset();
    }
}

// The part common to every restart. It leaves rms_, the silence counter and changesHeard_ alone,
// and it does not touch precise_, because its callers differ in whether that gets reset() or
// restart().
void Analyzer::clearStream() {
    std::fill(env.begin(), env.end(), 0.0f);
    envPos = 0;
    envCount_ = 0;
    std::fill(prevLog.begin(), prevLog.end(), 0.0f);
    std::fill(prevLow_.begin(), prevLow_.end(), 0.0);
    std::fill(prevLevel_.begin(), prevLevel_.end(), 0.0);
    std::fill(hist.begin(), hist.end(), 0.0f);
    histPos = 0;
    sinceHop = 0;
    chromaTick = 0;
    frameTick = 0;
    chroma_.fill(0.0);
    voting_.reset();
    key_.reset();
    bpm_.reset();
    if (preciseTempo_) {
        preciseTempo_->restart();
    }
    if (beats_) {
        beats_->restart();
    }
    if (replay_) {
        replay_->restart();
    }
    generation_ += 1;
    tempoDoubted_ = false;
    tuning.reset();
    if (detector_) {
        detector_->reset();
    }
}

void Analyzer::restartStream() {
    clearStream();
    if (precise_) {
        precise_->restart();
    }
}

void Analyzer::restartForNewPiece() {
    // What was learned belongs to the old piece, but the seconds the detector
    // found different are the new one's: a fresh estimation that starts with
    // them shows the new key at once and the tempo seconds sooner.
    const double framesPerPass = passSeconds() * sr / static_cast<double>(HOP * CHROMA_EVERY);
    // The detector is asked before the restart, which resets it. The per-frame decay is raised to
    // the chroma frames in one pass: at 48 kHz a pass is 46 hops, so the exponent is 46 / 8 =
    // 5.75.
    const std::array<double, 12> pitch = detector_->recentPitch(std::pow(chromaDecay(sr), framesPerPass));
    const auto kept = static_cast<std::int64_t>(std::min(envKept_.size(), static_cast<std::size_t>(envCount_)));
    const auto size = static_cast<std::int64_t>(env.size());
    for (std::int64_t i = 0; i < kept; ++i) {
        // envPos is the next slot to write, so the newest onset lies just before it. With size
        // 1125, envPos 3 and kept 5, the copy reads slots 1123, 1124, 0, 1, 2, oldest first;
        // adding size keeps the index from going negative.
        envKept_[static_cast<std::size_t>(i)] = env[static_cast<std::size_t>((envPos - kept + i + size) % size)];
    }
    // Clears env and chroma_, so both seeds must have been taken by now and can be put back only
    // afterwards.
    restartStream();
    for (std::int64_t i = 0; i < kept; ++i) {
        env[static_cast<std::size_t>(envPos)] = envKept_[static_cast<std::size_t>(i)];
        envPos += 1;
        envCount_ += 1;
    }
    chroma_ = pitch;
    if (auto k = estimateKey(chroma_)) {
        key_ = *k;
    }
}

std::span<const float> Analyzer::history() const { return {hist.data() + histPos, static_cast<std::size_t>(N_CH)}; }

void Analyzer::feed(std::span<const float> samples) {
    const auto histLen = static_cast<std::size_t>(N_CH);
    std::size_t pos = 0;
    while (pos < samples.size()) {
        // Never takes more than the current hop still lacks, so hops end at the same samples
        // whatever the block sizes are.
        const std::size_t take = std::min(static_cast<std::size_t>(HOP - sinceHop), samples.size() - pos);
        // The history is kept twice, back to back, so that its newest N_CH
        // samples are always one contiguous run starting at histPos. A hop
        // never wraps the ring (512 divides N_CH), so each piece is one run.
        static_assert(N_CH % HOP == 0);
        float* first = hist.data() + histPos;
        float* second = first + histLen;
        const float* in = samples.data() + pos;
        for (std::size_t i = 0; i < take; ++i) {
            const float clean = cleanSample(in[i]);
            first[i] = clean;
            second[i] = clean;
        }
        // After the move histPos points at the oldest sample, and the run from there is the newest
        // 8192 in time order. It must happen before hop(), which reads that run.
        histPos = (histPos + take) % histLen;
        pos += take;
        sinceHop += static_cast<std::int64_t>(take);
        if (sinceHop == HOP) {
            hop();
        }
    }
}

void Analyzer::hop() {
    sinceHop = 0;
    const std::span<const float> h = history();

    float s = 0.0f;
    for (std::size_t i = h.size() - static_cast<std::size_t>(HOP); i < h.size(); ++i) {
        s += h[i] * h[i];
    }
    rms_ = std::sqrt(s / static_cast<float>(HOP));

    if (rms_ < 0.0005f) {
        silentHops_ += 1;
    } else {
        // At 48 kHz this takes 235 silent hops (2.507 s). The second condition spares a restart,
        // and a new generation, when there is nothing to forget.
        if (static_cast<double>(silentHops_) / fps > SILENCE_RESET_SECONDS && (key_ || bpm_ || envCount_ > 0)) {
            restartStream();
        }
        silentHops_ = 0;
    }
    silentSeconds_ = static_cast<double>(silentHops_) / fps;

    float flux = 0.0f;
    float beatFlux = 0.0f;
    // Silent hops add nothing to the envelope and leave the previous band levels standing, so
    // after a short gap the first sounding hop is compared with the last one before it.
    if (silentHops_ == 0) {
        // The history is fetched again because a restart above moves histPos back to 0, where the
        // span taken earlier may not begin.
        const std::span<const float> m = fftOn.run(history());
        // The precise tempo's low bands: those whose top lies below its
        // lowBandHz.
        const double lowTop = preciseTempo_ ? preciseTempo_->options().lowBandHz * N_ON / sr : 0.0;
        const bool lowLinear = preciseTempo_ && preciseTempo_->options().lowLinear;
        double lowFlux = 0.0;
        // And its bass and the rest above it, for the backbeat.
        const bool backbeat = preciseTempo_ && preciseTempo_->options().backbeatWeight > 0.0;
        const double bassTop = backbeat ? preciseTempo_->options().bassTopHz * N_ON / sr : 0.0;
        const double bodyTop = backbeat ? preciseTempo_->options().bodyTopHz * N_ON / sr : 0.0;
        double bassFlux = 0.0;
        double bodyFlux = 0.0;
        for (std::size_t b = 0; b < bands_.size(); ++b) {
            const auto [low, high] = bands_[b];
            float e = 0.0f;
            for (std::int64_t k = low; k < high; ++k) {
                const float x = m[static_cast<std::size_t>(k)];
                e += x * x;
            }
            // The log makes a rise count by ratio more than by size: a band going from 1 to 2 adds
            // about 0.69, and one going from 0.01 to 0.02 still adds about 0.41.
            const float v = std::log1p(100.0f * std::sqrt(e / static_cast<float>(high - low)));
            const float d = v - prevLog[b];
            if (d > 0.0f) {
                flux += d;
                if (beats_) {
                    beatFlux += beatWeights_[b] * d;
                }
            }
            // Stored after falls as well, so the next rise is measured from the latest level and
            // not from an old peak.
            prevLog[b] = v;
            // Without the log: only loud onsets count (kick, bass).
            const double level = static_cast<double>(high) <= std::max(lowTop, bodyTop)
                                     ? std::sqrt(static_cast<double>(e) / static_cast<double>(high - low))
                                     : 0.0;
            if (static_cast<double>(high) <= bodyTop) {
                const double rise = std::max(0.0, level - prevLevel_[b]);
                prevLevel_[b] = level;
                // A band across bassTop counts for neither (as measured).
                if (static_cast<double>(high) <= bassTop) {
                    bassFlux += rise;
                } else if (static_cast<double>(low) >= bassTop) {
                    bodyFlux += rise;
                }
            }
            // lowTop is a fractional bin: with a lowBandHz of 300 at 48 kHz it is 12.8, so band
            // [9,12) counts and [12,15) does not. prevLow_ holds the same kind of value, linear or
            // log, as is compared with it.
            if (static_cast<double>(high) <= lowTop) {
                lowFlux += std::max(0.0, (lowLinear ? level : static_cast<double>(v)) - prevLow_[b]);
                prevLow_[b] = lowLinear ? level : static_cast<double>(v);
            }
        }
        // Sent on each sounding hop even when the flux is 0, so this series advances together with
        // the envelope.
        if (lowTop > 0.0) {
            preciseTempo_->addLowOnset(lowFlux);
        }
        if (backbeat) {
            preciseTempo_->addBackbeatOnsets(bassFlux, bodyFlux);
        }
        if (detecting_) {
            detector_->addOnset(flux);
        }
        env[static_cast<std::size_t>(envPos)] = flux;
        envPos += 1;
        if (envPos == static_cast<std::int64_t>(env.size())) {
            envPos = 0;
        }
        if (envCount_ < static_cast<std::int64_t>(env.size())) {
            envCount_ += 1;
        }
    }
    // Called on silent hops too, unlike the envelope, because the beats' clock counts hops and
    // must keep running through gaps.
    if (beats_) {
        beats_->hop(beatFlux, silentHops_ != 0);
    }
    if (replay_) {
        replay_->hop(beatFlux, silentHops_ != 0);
    }

    chromaTick += 1;
    if (chromaTick == CHROMA_EVERY) {
        chromaTick = 0;
        // The level needed here is four times the silence threshold, so faint sound feeds the
        // onsets but not the pitch profile. A sounding hop without a chroma frame gives the
        // harmony an empty one, which keeps its frames evenly spaced.
        const bool framed = rms_ >= 0.002f && chromaFrame();
        if (tempoHarmony() && !framed) {
            preciseTempo_->addChroma({});
        }
    }

    frameTick += 1;
    // Below two hops per second passHops() is 0; comparing with >= then runs a pass on every hop,
    // where equality would never hold.
    if (frameTick >= passHops()) {
        frameTick = 0;
        estimationPass();
    }
}

bool Analyzer::chromaFrame() {
    TuningFrameSums sums;
    const std::span<const float> m = fftCh.run(history());
    // The precise key gets the spectrum before the standard step may reject it, and with the
    // tuning known from earlier frames, as the standard profile does too.
    if (precise_) {
        precise_->addFrame(m, tuning.tuningCents);
    }
    const bool wantFrame = detecting_ || tempoHarmony();
    if (wantFrame) {
        chromaBefore_ = chroma_;
    }
    if (!addChromaFrame(m, sr, tuning.tuningCents, chroma_, sums)) {
        return false;
    }
    tuning.update(sums, chromaDecay(sr));
    if (wantFrame) {
        // The frame itself, as the profile took it in.
        const double decay = chromaDecay(sr);
        std::array<double, 12> frame{};
        for (std::size_t i = 0; i < 12; ++i) {
            // Undoes the profile's update to recover what this frame added: with 10 before, a
            // decay of 0.99 and 10.4 after, the frame gave 10.4 - 9.9 = 0.5.
            frame[i] = chroma_[i] - chromaBefore_[i] * decay;
        }
        if (detecting_) {
            detector_->addChroma(frame);
        }
        if (tempoHarmony()) {
            preciseTempo_->addChroma(frame);
        }
    }
    return true;
}

// Tempo goes first, then the beat tracker that follows it, then the keys, and the change detector
// last, since it may clear all of these. A step that yields no reading leaves the former result in
// place.
void Analyzer::estimationPass() {
    if (static_cast<double>(envCount_) >= fps * TempoEstimator::FIRST_SECONDS && silentHops_ == 0) {
        if (const auto reading = tempo.estimateTempo(env, envPos, envCount_)) {
            bpm_ = voting_.voteTempo(reading->tempo, reading->conf);
            if (preciseTempo_) {
                preciseTempo_->checkRecent(env, envPos, envCount_);
                // Reads the autocorrelation and novelty left by the estimateTempo() call just
                // above, so nothing may run the tempo step again in between.
                preciseTempo_->update(reading->tempo, reading->conf, tempo.autocorrelation(), tempo.novelty());
            }
        }
    } else if (preciseTempo_ && silentHops_ == 0) {
        preciseTempo_->updateEarly(env, envPos, envCount_);
    }
    // A doubt raised by the previous pass still holds here, so replay_ is then told that the tempo
    // is not stable.
    if (beats_ && bpm()) {
        beats_->setTempo(bpm()->value);
        if (replay_) {
            replay_->setTempo(bpm()->value, bpm()->stable);
        }
    }
    if (auto k = estimateKey(chroma_)) {
        key_ = *k;
    }
    if (precise_) {
        precise_->update();
    }
    // Cleared before bpm() is tested below; otherwise it would return the last pass's copy, marked
    // not stable, and a lasting doubt would lapse on the next pass.
    tempoDoubted_ = false;
    if (detecting_ && detector_->update(bpm_)) {
        changesHeard_ += 1;
        restartForNewPiece();
    } else if (detecting_ && detector_->beatInDoubt() && bpm() && bpm()->stable) {
        // The flag is set last, because bpm() returns this copy from then on. The estimator's own
        // result keeps its stable mark.
        doubtedBpm_ = bpm();
        doubtedBpm_->stable = false;
        tempoDoubted_ = true;
    }
}

}  // namespace quelvo
