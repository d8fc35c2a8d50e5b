/*
 * Settles the metrical level of raw tempo readings and smooths them into a published tempo, live
 * and for the whole stream. In update(), chooseLevel() collects the evidence and bestLevel()
 * scores the reading's multiples; the winner joins a ring of readings, and the largest group that
 * agrees sets bpm_. The same pass adds its autocorrelations to running sums, from which
 * wholeTempo() makes one answer by the same scoring. The onset and chroma feeds must come before
 * the pass that weighs them, and checkRecent() before the update() it is to influence. lowAc_ and
 * rate_ hold the results of the latest chooseLevel() call only.
 */
#include "engine/precise_tempo.h"

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

// A tempo is published once this many readings agree on it, and called
// stable once this many of the window do.
constexpr std::size_t FIRST_AGREEING = 2;
// A count and not a share, so a window still filling up cannot be stable before its sixth reading.
constexpr std::size_t STABLE_AGREEING = 6;
// This many agreeing readings, tight enough, justify one decimal.
constexpr double DECIMAL_SPREAD = 0.15;  // BPM

// An onset is a novelty frame above this many times the mean and above
// every frame within ONSET_REACH (about 30 ms) of it.
constexpr double ONSET_FLOOR = 1.5;
// Since the rule covers this many frames on both sides, two counted onsets lie at least 4 frames
// apart.
constexpr std::size_t ONSET_REACH = 3;

// The low-band onsets kept (as the onset envelope).
constexpr double LOW_SECONDS = 12.0;

// The harmonic rhythm needs this much chord change history.
constexpr double HARMONY_MIN_SECONDS = 4.0;
// Chord changes are looked for this far apart, in steps of 2 %, with a comb
// of this many multiples.
constexpr double CHANGE_MIN_SECONDS = 0.5;
constexpr double CHANGE_MAX_SECONDS = 3.0;
// Steps grow with the period, so the relative precision stays equal: from 0.5 s to 3 s makes 91
// trials.
constexpr double CHANGE_STEP = 1.02;
constexpr int CHANGE_MULTIPLES = 3;

// Phase contrasts below this count as this (a flat or inverted fold).
constexpr double PHASE_CONTRAST_FLOOR = 0.1;

// Linear interpolation in the autocorrelation; 0 outside it.
double lagValue(std::span<const double> ac, double x) {
    // Written as a negation so that NaN is refused too. The second test keeps i + 1 inside the
    // array, which means the last lag itself also reads as 0.
    if (!(x >= 0.0) || x + 1.0 >= static_cast<double>(ac.size())) {
        return 0.0;
    }
    // For x = 3.25 this gives 0.75 * ac[3] + 0.25 * ac[4].
    const auto i = static_cast<std::size_t>(x);
    const double frac = x - static_cast<double>(i);
    return ac[i] * (1.0 - frac) + ac[i + 1] * frac;
}

// Mean autocorrelation at the multiples k * period + offset, k = 1.. up to
// `limit` lags (at least one).
double meanAt(std::span<const double> ac, double period, double offset, double limit) {
    // `period` must be positive, or the loop would not advance. With period 50 and limit 160,
    // offset 0 reads lags 50, 100 and 150, and offset -25 reads 25, 75 and 125. The first lag is
    // read even beyond the limit, so the division below has a count of at least 1.
    double sum = 0.0;
    std::int64_t count = 0;
    for (double lag = period + offset; count == 0 || lag <= limit; lag += period) {
        sum += lagValue(ac, lag);
        ++count;
    }
    return sum / static_cast<double>(count);
}

}  // namespace

// Members are built in the order the class declares them, not in the order of this list, so fps_,
// opt_, chromaFps_, change_, low_ and wholeAc_ must be declared before the members sized from
// them. folded_ has room for the longest beat, the one at MIN_BPM. A lowBandHz of 0 leaves low_
// empty, which switches the low band off.
PreciseTempo::PreciseTempo(double fps, const PreciseTempoOptions& options)
    : fps_(fps),
      opt_(options),
      early_(static_cast<std::size_t>(fps * TempoEstimator::FIRST_SECONDS), fps),
      folded_(static_cast<std::size_t>(fps * 60.0 / MIN_BPM) + 2),
      chromaFps_(fps / static_cast<double>(CHROMA_EVERY)),
      change_(static_cast<std::size_t>(std::ceil(chromaFps_ * HARMONY_SECONDS))),
      changeSeq_(change_.size()),
      harmonyAc_(change_.size() / 2 + 1),
      low_(opt_.lowBandHz > 0.0 ? static_cast<std::size_t>(fps * LOW_SECONDS) : 0),
      lowStep_(low_.size(), fps),
      wholeAc_(static_cast<std::size_t>(std::ceil(fps * WHOLE_LAG_SECONDS)) + 1),
      wholeLowAc_(wholeAc_.size()),
      wholeMean_(wholeAc_.size()),
      wholeLowMean_(wholeAc_.size()),
      wholeCount_(wholeAc_.size()),
      wholeLowCount_(wholeAc_.size()),
      wholeStep_(2 * wholeAc_.size(), fps),
      // Sized only when weighed.
      backbeat_(fps, opt_.backbeatWeight > 0.0 ? LOW_SECONDS : 0.0,
                opt_.backbeatWeight > 0.0 ? WHOLE_LAG_SECONDS : 0.0) {}

// The guard mirrors the constructor, which gives backbeat_ zero lengths when its weight is 0.
void PreciseTempo::addBackbeatOnsets(double bass, double body) {
    if (opt_.backbeatWeight > 0.0) {
        backbeat_.add(bass, body);
    }
}

void PreciseTempo::addLowOnset(double flux) {
    // An empty ring means the low band is off; going on would take a remainder by zero.
    if (low_.empty()) {
        return;
    }
    low_[static_cast<std::size_t>(lowPos_)] = static_cast<float>(flux);
    // lowPos_ is the next slot to write, so once the ring is full it also points at the oldest
    // value.
    lowPos_ = (lowPos_ + 1) % static_cast<std::int64_t>(low_.size());
    lowCount_ = std::min(lowCount_ + 1, static_cast<std::int64_t>(low_.size()));
}

// Each frame is scaled to sum 1 before it is compared, so a change of loudness alone is not taken
// for a chord change. Negative entries count as 0, and a silent frame is stored as zeros.
void PreciseTempo::addChroma(const std::array<double, 12>& frame) {
    double sum = 0.0;
    for (const double v : frame) {
        sum += std::max(v, 0.0);
    }
    std::array<double, 12> now{};
    if (sum > 0.0 && std::isfinite(sum)) {
        for (std::size_t i = 0; i < 12; ++i) {
            now[i] = std::max(frame[i], 0.0) / sum;
        }
    }
    recentChroma_[recentPos_] = now;
    recentPos_ = (recentPos_ + 1) % recentChroma_.size();
    // Silence breaks the run: 2 * span sounding frames in a row must follow before a change is
    // measured again, so the return of sound is not itself read as a chord change.
    recentCount_ = sum > 0.0 ? std::min(recentCount_ + 1, recentChroma_.size()) : 0;
    // Half the L1 distance of the mean of the newest `span` frames and the
    // mean of the `span` before them: 0 for the same pitch classes, 1 for
    // none in common; 0 until there are that many frames with sound.
    const auto span = static_cast<std::size_t>(std::clamp(opt_.harmonySpan, 1, MAX_HARMONY_SPAN));
    double change = 0.0;
    if (recentCount_ >= 2 * span) {
        double distance = 0.0;
        for (std::size_t i = 0; i < 12; ++i) {
            double newer = 0.0;
            double older = 0.0;
            for (std::size_t k = 0; k < 2 * span; ++k) {
                // recentPos_ is the slot after the newest frame, so k = 0 reads the newest and
                // larger k goes back in time. Adding twice the size first keeps the unsigned
                // subtraction from wrapping below zero.
                const std::size_t at = (recentPos_ + 2 * recentChroma_.size() - 1 - k) % recentChroma_.size();
                (k < span ? newer : older) += recentChroma_[at][i];
            }
            distance += std::abs(newer - older);
        }
        // The sums cover `span` frames, hence the division. With span 1, going from all C to half
        // C and half G gives differences of 0.5 and 0.5, so a change of 0.5.
        change = 0.5 * distance / static_cast<double>(span);
    }
    if (change_.empty()) {
        return;
    }
    // A value is stored for every frame, 0 included, because the autocorrelation takes the slots
    // as evenly spaced in time.
    change_[changePos_] = change;
    changePos_ = (changePos_ + 1) % change_.size();
    changeCount_ = std::min(changeCount_ + 1, change_.size());
}

// Fills harmonyAc_ from the stored chord changes, and harmonyLags_ with the number of valid lags.
// On false harmonyLags_ stays 0 and the old contents of harmonyAc_ must not be read.
bool PreciseTempo::harmonyAutocorrelation() {
    harmonyLags_ = 0;
    const std::size_t n = changeCount_;
    if (static_cast<double>(n) < chromaFps_ * HARMONY_MIN_SECONDS) {
        return false;
    }
    // The oldest of the n values: in a ring of 100 with changePos_ at 20, n = 20 starts at slot 0
    // and n = 100 at slot 20.
    const std::size_t start = (changePos_ + change_.size() - n) % change_.size();
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        changeSeq_[i] = change_[(start + i) % change_.size()];
        mean += changeSeq_[i];
    }
    mean /= static_cast<double>(n);
    // Without removing the mean, the average amount of change would correlate at every lag and
    // hide the rhythm.
    for (std::size_t i = 0; i < n; ++i) {
        changeSeq_[i] -= mean;
    }
    // Stopping at half the history leaves at least n / 2 products behind each lag, and fits the
    // size given to harmonyAc_.
    const std::size_t half = n / 2;
    for (std::size_t lag = 0; lag <= half; ++lag) {
        double sum = 0.0;
        for (std::size_t i = lag; i < n; ++i) {
            sum += changeSeq_[i] * changeSeq_[i - lag];
        }
        // Dividing by the number of products, not by n, keeps long lags from looking weaker merely
        // because they have fewer.
        harmonyAc_[lag] = sum / static_cast<double>(n - lag);
    }
    // A change that stays constant, as under one held chord, has no variance and so no rhythm.
    // bestLevel() divides by this value, so it must be above 0.
    if (!(harmonyAc_[0] > 1e-12) || !std::isfinite(harmonyAc_[0])) {
        return false;
    }
    harmonyLags_ = half + 1;
    return true;
}

// Folds the novelty onto one beat and returns two ratios to the mean: the height of the strongest
// phase, and its lead over the phase half a beat away. An even fold gives 1 and 0; input that
// cannot be folded gives 0 and 0.
std::pair<double, double> PreciseTempo::foldedPeak(std::span<const double> novelty, double period) {
    const auto phases = static_cast<std::size_t>(std::floor(period));
    // Fewer than three phases would make the neighbours below coincide, and more than folded_
    // holds would write past its end.
    if (phases < 3 || phases > folded_.size() || novelty.size() < phases) {
        return {0.0, 0.0};
    }
    // Each frame goes to its phase within the period (the fraction of a
    // frame left over goes to the last phase).
    std::fill(folded_.begin(), folded_.begin() + static_cast<std::ptrdiff_t>(phases), 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < novelty.size(); ++i) {
        // With a period of 43.4 there are 43 phases: frame 43 would land on phase 43 and is held
        // at 42, while frame 44 has 0.6 left over and starts again at phase 0.
        const auto phase = std::min(static_cast<std::size_t>(std::fmod(static_cast<double>(i), period)), phases - 1);
        folded_[phase] += novelty[i];
        total += novelty[i];
    }
    if (!(total > 0.0)) {
        return {0.0, 0.0};
    }
    // Three phases at a time: a beat's onsets spread over a frame or two.
    auto around = [&](std::size_t p) {
        return folded_[(p + phases - 1) % phases] + folded_[p] + folded_[(p + 1) % phases];
    };
    std::size_t best = 0;
    for (std::size_t p = 1; p < phases; ++p) {
        if (around(p) > around(best)) {
            best = p;
        }
    }
    // Times 3 because around() adds three phases; an even spread then gives a ratio of 1.
    const double mean = 3.0 * total / static_cast<double>(phases);
    const auto opposite = (best + static_cast<std::size_t>(std::round(period / 2.0))) % phases;
    return {around(best) / mean, (around(best) - around(opposite)) / mean};
}

// Runs a pass of its own on early_, the estimator built for FIRST_SECONDS, once EARLY_SECONDS of
// envelope exist. The autocorrelation and novelty handed on are those of the reading just made.
void PreciseTempo::updateEarly(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount) {
    if (static_cast<double>(envCount) < fps_ * EARLY_SECONDS) {
        return;
    }
    if (const auto reading = early_.estimateTempo(ring, envPos, envCount)) {
        update(reading->tempo, reading->conf, early_.autocorrelation(), early_.novelty());
    }
}

// Adds to restart() the clearing of what spans restarts. wholeMean_ and wholeLowMean_ need no
// clearing, since wholeTempo() rewrites each lag before reading it.
void PreciseTempo::reset() {
    restart();
    std::fill(wholeAc_.begin(), wholeAc_.end(), 0.0);
    std::fill(wholeLowAc_.begin(), wholeLowAc_.end(), 0.0);
    std::fill(wholeCount_.begin(), wholeCount_.end(), 0);
    std::fill(wholeLowCount_.begin(), wholeLowCount_.end(), 0);
    wholeRate_ = 0.0;
    wholePasses_ = 0;
    backbeat_.reset();
}

// The rings keep their old values: with their counts at 0 nothing reads a slot before it is
// written again. The whole-stream sums are left alone, so wholeTempo() still answers after a gap.
void PreciseTempo::restart() {
    count_ = 0;
    next_ = 0;
    bpm_.reset();
    recent_.reset();
    disagreeing_ = 0;
    followingRecent_ = false;
    recentPos_ = 0;
    recentCount_ = 0;
    lowPos_ = 0;
    lowCount_ = 0;
    changePos_ = 0;
    changeCount_ = 0;
    harmonyLags_ = 0;
    backbeat_.restart();
}

// Leaves in recent_ a second opinion from the short estimator, put through the same level choice.
// It is wanted only once a tempo is published, as its job is to notice a departure from one. The
// lowAc_ and rate_ it leaves behind are replaced when update() makes its own choice.
void PreciseTempo::checkRecent(const std::vector<float>& ring, std::int64_t envPos, std::int64_t envCount) {
    recent_.reset();
    if (!opt_.followRecent || !bpm_) {
        return;
    }
    if (const auto reading = early_.estimateTempo(ring, envPos, envCount)) {
        recent_ = chooseLevel(reading->tempo, early_.autocorrelation(), early_.novelty());
    }
}

namespace {

// Whether two tempos are the same or an octave apart.
bool sameOrOctave(double a, double b) {
    // For b = 120, a is compared with 60, 120 and 240, each with a tolerance in proportion to that
    // target.
    for (const double f : {0.5, 1.0, 2.0}) {
        if (std::abs(a - f * b) <= PreciseTempo::AGREE * f * b) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Onsets per second: 10 peaks in 500 frames at 100 frames a second give 2. The first and last
// ONSET_REACH frames are not tried, as they lack neighbours on one side.
double PreciseTempo::onsetRate(std::span<const double> novelty) const {
    const std::size_t n = novelty.size();
    if (n < 2 * ONSET_REACH + 1) {
        return 0.0;
    }
    double mean = 0.0;
    for (double v : novelty) {
        mean += v;
    }
    mean /= static_cast<double>(n);
    std::size_t onsets = 0;
    for (std::size_t i = ONSET_REACH; i + ONSET_REACH < n; ++i) {
        const double v = novelty[i];
        bool peak = v > ONSET_FLOOR * mean;
        for (std::size_t j = i - ONSET_REACH; peak && j <= i + ONSET_REACH; ++j) {
            // Strict before and non-strict after, so a plateau counts once, at its first frame: in
            // 2, 5, 5, 1 only the first 5 can pass.
            peak = j == i || (j < i ? novelty[j] < v : novelty[j] <= v);
        }
        onsets += peak ? 1 : 0;
    }
    return static_cast<double>(onsets) * fps_ / static_cast<double>(n);
}

std::optional<double> PreciseTempo::chooseLevel(double standardBpm, std::span<const double> ac,
                                                std::span<const double> novelty) {
    // Everything later divides by ac[0] and takes logarithms of the tempo. An empty result makes
    // update() drop the pass entirely, so it does not reach the whole-stream sums either.
    if (ac.size() < 3 || !(ac[0] > 0.0) || !std::isfinite(ac[0]) || !(standardBpm > 0.0) ||
        !std::isfinite(standardBpm)) {
        return std::nullopt;
    }
    // Cleared first because update() passes both on to addToWhole(); values left from an earlier
    // call would otherwise be counted again.
    lowAc_ = {};
    rate_ = 0.0;
    if (!opt_.octaveChoice) {
        return standardBpm;
    }
    // Two short of the size, so that interpolation at the limit still has a right-hand neighbour.
    const double limit = std::min(static_cast<double>(ac.size()) - 2.0, fps_ * TempoEstimator::COMB_SECONDS);
    rate_ = onsetRate(novelty);
    // The harmonic rhythm: the period (in seconds) whose first
    // CHANGE_MULTIPLES multiples the chord change repeats at best, on
    // average (a comb, as for the tempo). Where the changes differ in size
    // (a cycle of four chords, some sharing notes) the cycle can outweigh
    // the single change.
    double changeSeconds = 0.0;
    const bool harmony = opt_.harmonyWeight > 0.0 && harmonyAutocorrelation();
    if (harmony) {
        const std::span<const double> h(harmonyAc_.data(), harmonyLags_);
        // The mean was removed, so correlations can be negative; starting from 0 could leave no
        // period chosen.
        double bestValue = -HUGE_VAL;
        for (double seconds = CHANGE_MIN_SECONDS; seconds <= CHANGE_MAX_SECONDS; seconds *= CHANGE_STEP) {
            double sum = 0.0;
            int count = 0;
            for (int k = 1; k <= CHANGE_MULTIPLES; ++k) {
                const double lag = k * seconds * chromaFps_;
                // Multiples beyond the history are left out of the average, not counted as 0. With
                // 6 s of changes the lags end at 3 s, so a period of 2 s is judged by its first
                // multiple alone.
                if (lag + 1.0 < static_cast<double>(h.size())) {
                    sum += lagValue(h, lag);
                    ++count;
                }
            }
            if (count > 0 && sum / count > bestValue) {
                bestValue = sum / count;
                changeSeconds = seconds;
            }
        }
    }
    // The low band over as many of the newest frames as `ac` came from, to
    // the lags the candidates read (up to `limit`, and the next one).
    if (!low_.empty()) {
        // `ac` is taken to reach half its frames: 513 lags stand for 1024 frames.
        const auto frames = std::min<std::int64_t>(lowCount_, static_cast<std::int64_t>(2 * (ac.size() - 1)));
        if (lowStep_.autocorrelationUpTo(low_, lowPos_, frames, static_cast<std::int64_t>(std::floor(limit)) + 2)) {
            lowAc_ = lowStep_.autocorrelation();
        }
    }
    return bestLevel(standardBpm, ac, lowAc_, novelty, rate_, changeSeconds, harmony, Span::Recent);
}

// Scores each ratio of the standard tempo as a sum of logarithms and weighted terms and returns
// the best tempo, or standardBpm when no candidate is allowed. The measurements are stored in
// candidates_ even for those that cannot win.
double PreciseTempo::bestLevel(double standardBpm, std::span<const double> ac, std::span<const double> lowAc,
                               std::span<const double> novelty, double rate, double changeSeconds, bool harmony,
                               Span span) {
    const double limit = std::min(static_cast<double>(ac.size()) - 2.0, fps_ * TempoEstimator::COMB_SECONDS);
    double best = standardBpm;
    double bestScore = -HUGE_VAL;
    for (std::size_t i = 0; i < RATIOS.size(); ++i) {
        const double bpm = standardBpm * RATIOS[i];
        // Frames per beat: 120 BPM at 100 frames a second is 50.
        const double period = fps_ * 60.0 / bpm;
        const double comb = meanAt(ac, period, 0.0, limit) / ac[0];
        // Subtracts the correlation midway between beats. At half the true tempo those midpoints
        // fall on real beats, so the contrast shrinks.
        const double contrast = comb - meanAt(ac, period, -0.5 * period, limit) / ac[0];
        // Steps of two beats less one read the odd multiples only: 1, 3, 5 beats and so on.
        const double odd = meanAt(ac, 2.0 * period, -period, limit) / ac[0];
        // The fold costs more than the rest of the choice: only when weighed.
        const auto [peak, phaseContrast] =
            opt_.phaseWeight > 0.0 ? foldedPeak(novelty, period) : std::pair<double, double>{0.0, 0.0};
        Candidate& c = candidates_[i];
        c = {RATIOS[i], bpm, comb, contrast, odd, rate * 60.0 / bpm, peak, phaseContrast, {}, {}, 0.0};
        for (std::size_t k = 1; k <= BEATS_READ; ++k) {
            const double beats = static_cast<double>(k);
            // Slot k - 1 holds k beats, so onsetAt[3] is four beats.
            c.onsetAt[k - 1] = lagValue(ac, beats * period) / ac[0];
            if (harmony) {
                c.harmonyAt[k - 1] =
                    lagValue({harmonyAc_.data(), harmonyLags_}, beats * period / static_cast<double>(CHROMA_EVERY)) /
                    harmonyAc_[0];
            }
        }
        // A change every 2 s at 120 BPM is 4 beats. Without a harmonic rhythm this is 0, which
        // skips the harmony term below.
        c.beatsPerChange = changeSeconds * bpm / 60.0;
        if (lowAc.size() >= 3) {
            const double lowLimit = std::min(static_cast<double>(lowAc.size()) - 2.0, limit);
            c.lowComb = meanAt(lowAc, period, 0.0, lowLimit) / lowAc[0];
            c.lowContrast = c.lowComb - meanAt(lowAc, period, -0.5 * period, lowLimit) / lowAc[0];
        }
        // 1.5 is exact in binary and can be compared directly; 2/3 is not, hence the tolerance. A
        // negative tripleCost bars both triple ratios.
        const bool triple = RATIOS[i] == 1.5 || std::abs(RATIOS[i] - 2.0 / 3.0) < 1e-9;
        const bool octave = RATIOS[i] == 0.5 || RATIOS[i] == 1.0 || RATIOS[i] == 2.0;
        if (bpm < MIN_BPM || bpm > MAX_BPM || !(octave || (triple && opt_.tripleCost >= 0.0))) {
            continue;
        }
        if (opt_.backbeatWeight > 0.0) {
            c.alternation = span == Span::Whole
                                ? backbeat_.wholeAlternation(period)
                                : backbeat_.recentAlternation(period, static_cast<std::int64_t>(2 * (ac.size() - 1)));
        }
        const double x = std::log2(bpm / opt_.priorCentre) / opt_.priorWidth;
        // The floor keeps the logarithm defined when the comb is zero or negative. x is the
        // distance from priorCentre in octaves over priorWidth, so a tempo one width away loses
        // 0.5.
        double score = std::log(std::max(comb, 1e-9)) - 0.5 * x * x - (triple ? opt_.tripleCost : 0.0);
        if (opt_.densityWidth > 0.0) {
            const double perBeat = std::max(candidates_[i].onsetsPerBeat, 1e-3);
            const double y = (std::log2(perBeat) - opt_.densityCentre) / opt_.densityWidth;
            score -= 0.5 * y * y;
        }
        if (opt_.harmonyWeight > 0.0 && c.beatsPerChange > 0.0) {
            const double z = (std::log2(c.beatsPerChange) - opt_.harmonyCentre) / opt_.harmonyWidth;
            score -= opt_.harmonyWeight * 0.5 * z * z;
        }
        score += opt_.contrastWeight * contrast + opt_.lowContrastWeight * c.lowContrast +
                 opt_.backbeatWeight * c.alternation;
        if (opt_.barWeight > 0.0) {
            // Favours a level where the sound repeats better after four beats than after one: 0.4
            // against 0.2 adds ln 2, about 0.69, times the weight.
            score += opt_.barWeight * std::log(std::max(c.onsetAt[3], 1e-3) / std::max(c.onsetAt[0], 1e-3));
        }
        if (opt_.phaseWeight > 0.0) {
            // wholeTempo() passes no novelty, so there each candidate gets the same floor value
            // and the term does not affect the choice.
            score += opt_.phaseWeight * std::log(std::max(phaseContrast, PHASE_CONTRAST_FLOOR));
        }
        // Strict, so on equal scores the earlier entry of RATIOS stays.
        if (score > bestScore) {
            bestScore = score;
            best = bpm;
        }
    }
    return best;
}

void PreciseTempo::update(double standardBpm, double conf, std::span<const double> ac,
                          std::span<const double> novelty) {
    auto reading = chooseLevel(standardBpm, ac, novelty);
    if (!reading) {
        return;
    }
    // Must directly follow chooseLevel(), whose lowAc_ and rate_ it reads. It comes before the
    // switch to recent_, so the whole-stream sums are fed from the long reading's data either way.
    addToWhole(ac, lowAc_, rate_);
    if (recent_) {
        // An octave difference does not count, as it is a matter of level and not a new tempo.
        // Only CHANGE_PASSES disagreements in a row switch over, and one agreement ends the
        // following.
        const bool disagree = !sameOrOctave(*recent_, *reading);
        disagreeing_ = disagree ? disagreeing_ + 1 : 0;
        if (!disagree) {
            followingRecent_ = false;
        } else if (disagreeing_ >= CHANGE_PASSES && !followingRecent_) {
            // The window is emptied once, at the switch, so that readings of the old tempo cannot
            // outvote the new one.
            followingRecent_ = true;
            count_ = 0;
            next_ = 0;
        }
        if (followingRecent_) {
            reading = recent_;
        }
    }
    tempo_[next_] = *reading;
    conf_[next_] = std::clamp(conf, 0.0, 1.0);
    next_ = (next_ + 1) % FOLLOW_READINGS;
    count_ = std::min(count_ + 1, FOLLOW_READINGS);

    // The reading most of the window agrees with (the newest wins a tie).
    std::size_t bestAgree = 0;
    double centre = 0.0;
    for (std::size_t j = 0; j < count_; ++j) {
        const std::size_t i = (next_ + FOLLOW_READINGS - 1 - j) % FOLLOW_READINGS;
        std::size_t agree = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            agree += std::abs(tempo_[k] - tempo_[i]) <= AGREE * tempo_[i] ? 1 : 0;
        }
        if (agree > bestAgree) {
            bestAgree = agree;
            centre = tempo_[i];
        }
    }
    // The wait for agreement holds only before the first tempo. Later, as after the window was
    // emptied by a switch, a single reading replaces the old value at once, though not as stable.
    if (bestAgree < FIRST_AGREEING && !bpm_) {
        return;
    }
    double sumW = 0.0;
    double sumBW = 0.0;
    double sumC = 0.0;
    for (std::size_t k = 0; k < count_; ++k) {
        if (std::abs(tempo_[k] - centre) <= AGREE * centre) {
            // Squaring favours confident readings: confidence 1 weighs 1.02, 0.5 weighs 0.27. The
            // constant keeps sumW above 0 when all confidences are 0.
            const double w = conf_[k] * conf_[k] + 0.02;
            sumW += w;
            sumBW += w * tempo_[k];
            sumC += conf_[k];
        }
    }
    const double mean = sumBW / sumW;
    double var = 0.0;
    for (std::size_t k = 0; k < count_; ++k) {
        if (std::abs(tempo_[k] - centre) <= AGREE * centre) {
            const double dev = tempo_[k] - mean;
            var += (conf_[k] * conf_[k] + 0.02) * dev * dev;
        }
    }
    const double rounded = std::round(mean);
    // A decimal needs the full window in agreement, a small weighted spread and a mean clearly off
    // a whole number: 127.9 shows as 128, but 127.6 may stay.
    const bool decimal = bestAgree == FOLLOW_READINGS && std::sqrt(var / sumW) < DECIMAL_SPREAD &&
                         std::abs(mean - rounded) >= DECIMAL_SPREAD;
    // Dissent lowers the confidence: 3 of 4 readings agreeing at a mean of 0.8 give 0.6.
    const double share = static_cast<double>(bestAgree) / static_cast<double>(count_);
    bpm_ = BPMResult{decimal ? std::round(mean * 10.0) / 10.0 : rounded, bestAgree >= STABLE_AGREEING,
                     std::min(1.0, sumC / static_cast<double>(bestAgree) * share)};
}

// Each pass is divided by its own lag 0, so loud and quiet stretches weigh the same. ac[0] must be
// positive, which chooseLevel() has checked; the low band is checked here, since it can be silent
// while the rest plays.
void PreciseTempo::addToWhole(std::span<const double> ac, std::span<const double> lowAc, double rate) {
    for (std::size_t i = 0; i < std::min(ac.size(), wholeAc_.size()); ++i) {
        wholeAc_[i] += ac[i] / ac[0];
        wholeCount_[i] += 1;
    }
    if (lowAc.size() >= 3 && lowAc[0] > 0.0 && std::isfinite(lowAc[0])) {
        for (std::size_t i = 0; i < std::min(lowAc.size(), wholeLowAc_.size()); ++i) {
            wholeLowAc_[i] += lowAc[i] / lowAc[0];
            wholeLowCount_[i] += 1;
        }
    }
    wholeRate_ += rate;
    wholePasses_ += 1;
}

std::optional<BPMResult> PreciseTempo::wholeTempo() {
    if (wholePasses_ == 0) {
        return std::nullopt;
    }
    // Lag by lag, the mean of the passes that reached it (the first passes
    // read a shorter envelope).
    auto mean = [](const std::vector<double>& sum, const std::vector<std::int64_t>& count, std::vector<double>& out) {
        // Passes add from lag 0 upwards, so counts cannot rise with the lag, and the first empty
        // one ends the usable range.
        std::size_t lags = 0;
        for (; lags < sum.size() && count[lags] > 0; ++lags) {
            out[lags] = sum[lags] / static_cast<double>(count[lags]);
        }
        return std::span<const double>(out.data(), lags);
    };
    const std::span<const double> ac = mean(wholeAc_, wholeCount_, wholeMean_);
    const std::span<const double> lowAc = mean(wholeLowAc_, wholeLowCount_, wholeLowMean_);
    // The tempo is estimated afresh from the averaged autocorrelation, not averaged from the
    // published readings, so a stretch at the wrong level does not pull the value between two
    // tempos.
    const auto raw = wholeStep_.estimateFromAutocorrelation(ac);
    if (!raw) {
        return std::nullopt;
    }
    const double rate = wholeRate_ / static_cast<double>(wholePasses_);
    // Chord changes and novelty are not summed over the stream, so the choice rests on the mean
    // autocorrelations, the mean onset rate and the backbeat's whole-stream record.
    const double level =
        opt_.octaveChoice ? bestLevel(raw->tempo, ac, lowAc, {}, rate, 0.0, false, Span::Whole) : raw->tempo;
    const double rounded = std::round(level);
    // Close to a whole number the whole number is given: 127.9 becomes 128, while 127.72 becomes
    // 127.7.
    const double value = std::abs(level - rounded) < DECIMAL_SPREAD ? rounded : std::round(level * 10.0) / 10.0;
    // Stability is borrowed from the live tempo, which must be stable and agree; after a restart
    // this is false until the live tempo has settled again.
    const bool stable = bpm_ && bpm_->stable && std::abs(bpm_->value - value) <= AGREE * value;
    return BPMResult{value, stable, std::clamp(raw->conf, 0.0, 1.0)};
}

}  // namespace quelvo
