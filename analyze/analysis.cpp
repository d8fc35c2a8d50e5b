#include "analyze/analysis.h"

#include "engine/analyzer.h"
#include "notation/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quelvo::analyze {

namespace {

// Sample index at which the k-th timeline point falls; "never" once it no
// longer fits a 64-bit count.
std::int64_t markAt(std::int64_t k, double step, double sr) {
    const double at = std::round(static_cast<double>(k) * step * sr);
    if (!(at < 9.0e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(at);
}

// "44100", "22050.5", or "1e-300" for a rate whose plain decimals would run
// to hundreds of digits.
std::string hzText(double rate) {
    if (std::isfinite(rate) && rate == std::round(rate) && std::fabs(rate) < 1e15) {
        return integerText(static_cast<std::int64_t>(rate));
    }
    if (std::isfinite(rate) && std::fabs(rate) >= 1e-3 && std::fabs(rate) < 1e15) {
        return shortestDecimal(rate);
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::scientific);
    return std::string(buf, res.ptr);
}

// The analyzer for `sampleRate`, or std::invalid_argument saying why there
// cannot be one.
Analyzer makeAnalyzer(double sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > MAX_SAMPLE_RATE) {
        throw std::invalid_argument("sample rate " + hzText(sampleRate) + " Hz is above the " +
                                    fixedDecimal(MAX_SAMPLE_RATE, 0) + " Hz this tool takes");
    }
    try {
        return Analyzer(sampleRate);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("cannot analyse at " + hzText(sampleRate) + " Hz: " + e.what());
    }
}

// Divides a stream into pieces: an analyzer that restarts at every new piece
// it hears (a silence or the change detector), whose estimates at each
// restart close the piece before it.
class PieceFinder {
public:
    PieceFinder(double sampleRate, KeyMethod keyMethod, TempoMethod tempoMethod) : analyzer_(makeAnalyzer(sampleRate)) {
        analyzer_.setKeyMethod(keyMethod);
        analyzer_.setTempoMethod(tempoMethod);
        analyzer_.setChangeDetection(true);
        generation_ = analyzer_.generation();
    }

    // `samples` end at `seconds` into the stream.
    void feed(std::span<const float> samples, double seconds) {
        analyzer_.feed(samples);
        if (analyzer_.generation() != generation_) {
            generation_ = analyzer_.generation();
            pieces_.push_back({start_, seconds, last_});
            start_ = seconds;
        }
        last_ = analyzer_.snapshot();
    }

    std::vector<Segment> finish(double seconds) {
        pieces_.push_back({start_, seconds, analyzer_.snapshot()});
        return std::move(pieces_);
    }

private:
    Analyzer analyzer_;
    std::int64_t generation_ = 0;
    double start_ = 0.0;
    ResultSnapshot last_;
    std::vector<Segment> pieces_;
};

}  // namespace

std::optional<std::string> sampleRateProblem(double sampleRate) {
    try {
        makeAnalyzer(sampleRate);
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

FileResult analyse(SampleSource& source, std::optional<double> timelineStep, const ProgressFn& progress,
                   KeyMethod keyMethod, TempoMethod tempoMethod, bool beats, bool segments) {
    if (timelineStep && !(*timelineStep > 0.0)) {
        throw std::invalid_argument("timeline step must be positive");
    }
    const double sr = source.sampleRate();
    Analyzer analyzer = makeAnalyzer(sr);
    analyzer.setKeyMethod(keyMethod);
    analyzer.setTempoMethod(tempoMethod);
    if (beats) {
        analyzer.trackBeats(0);  // the whole file's
    }
    std::optional<PieceFinder> pieces;
    if (segments) pieces.emplace(sr, keyMethod, tempoMethod);
    FileResult result;
    result.sampleRate = sr;
    result.keyMethod = keyMethod;
    result.tempoMethod = tempoMethod;

    std::int64_t k = 1;
    std::int64_t pos = 0;
    // At least one sample apart, so that a step shorter than a sample still
    // moves on.
    auto mark = [&] { return std::max(markAt(k, *timelineStep, sr), pos + 1); };
    std::int64_t nextMark = timelineStep ? mark() : std::numeric_limits<std::int64_t>::max();
    std::vector<float> buffer(CHUNK);
    for (;;) {
        std::size_t got = 0;
        try {
            got = source.read(buffer);
        } catch (const SourceError& e) {
            if (pos == 0) throw;
            result.partial = e.what();
            break;
        }
        if (got == 0) break;
        const std::span<const float> chunk(buffer.data(), std::min(got, buffer.size()));
        std::size_t off = 0;
        while (off < chunk.size()) {
            std::size_t n = std::min(FEED_BLOCK, chunk.size() - off);
            const std::int64_t toMark = nextMark - pos;
            if (toMark < static_cast<std::int64_t>(n)) n = static_cast<std::size_t>(toMark);
            analyzer.feed(chunk.subspan(off, n));
            off += n;
            pos += static_cast<std::int64_t>(n);
            if (pieces) pieces->feed(chunk.subspan(off - n, n), static_cast<double>(pos) / sr);
            if (pos == nextMark) {
                result.timeline.push_back({static_cast<double>(pos) / sr, analyzer.snapshot()});
                ++k;
                nextMark = mark();
            }
        }
        if (progress) progress(pos);
    }
    // Nothing to analyse is no result: the file is as useless as an
    // unreadable one, and is reported as such.
    if (pos == 0) throw SourceError("it holds no audio");
    result.frames = pos;
    result.final = analyzer.snapshot();
    result.final.key = analyzer.fileKey();
    result.final.bpm = analyzer.fileBpm();
    result.final.tonality = analyzer.fileTonality();
    if (pieces) result.segments = pieces->finish(static_cast<double>(pos) / sr);
    if (beats) {
        analyzer.finishBeats();
        result.beats.emplace(analyzer.beats().begin(), analyzer.beats().end());
    }
    return result;
}

}  // namespace quelvo::analyze
