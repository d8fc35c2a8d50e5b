// One file's analysis: a fresh Analyzer fed from a SampleSource to its end,
// with optional snapshots of the estimates at regular times.
#pragma once

#include "analyze/sample_source.h"
#include "engine/analyzer.h"
#include "engine/results.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelvo::analyze {

// Analyzer memory grows with the rate; beyond this a bogus header could ask
// for gigabytes. Real audio stops at 768 kHz.
inline constexpr double MAX_SAMPLE_RATE = 1'000'000.0;

// Samples asked of the source per read.
inline constexpr std::size_t CHUNK = 65536;

struct TimelinePoint {
    double seconds = 0.0;  // audio analysed so far
    ResultSnapshot estimate;
};

// One piece of a file as the change detector (engine/change_detector.h) and
// the silences between pieces divide it: from `start` to `end` seconds, with
// the estimates as they stood at its end.
struct Segment {
    double start = 0.0;
    double end = 0.0;
    ResultSnapshot estimate;
};

struct FileResult {
    std::optional<double> sampleRate;
    std::int64_t frames = 0;
    // Why reading stopped before the end, when it did after some audio: the
    // results then cover the `frames` decoded before.
    std::optional<std::string> partial;
    KeyMethod keyMethod = KeyMethod::Standard;
    TempoMethod tempoMethod = TempoMethod::Standard;
    // The key and tonality of the whole file (with the precise method across
    // silent gaps), the rest as at the end of the file.
    ResultSnapshot final;
    // The beat times of the whole file in seconds, when asked for.
    std::optional<std::vector<double>> beats;
    // The pieces of the file, when asked for.
    std::optional<std::vector<Segment>> segments;
    std::vector<TimelinePoint> timeline;
};

// Why the analyzer cannot take this rate, or nothing when it can.
std::optional<std::string> sampleRateProblem(double sampleRate);

// Called after each chunk with the frames analysed so far.
using ProgressFn = std::function<void(std::int64_t framesDone)>;

// Reads `source` to its end. With `timelineStep`, a TimelinePoint is taken
// whenever another whole step of audio has been fed (the feed is split at
// that sample, which leaves the analyzer's state as without the split).
// A SourceError after some audio ends the reading with a partial result;
// one before any audio is let through, and a source without any audio
// throws one too. Throws std::invalid_argument for an unusable sample rate.
// `keyMethod` and `tempoMethod` pick the key and tempo estimators; the
// timeline shows the live key. `beats` tracks the beats as well.
// `segments` divides the file into pieces, with an analyzer of their own
// that restarts at every new piece it hears, so that the file's estimates
// are the same with or without them (at twice the cost).
FileResult analyse(SampleSource& source, std::optional<double> timelineStep, const ProgressFn& progress = {},
                   KeyMethod keyMethod = KeyMethod::Standard, TempoMethod tempoMethod = TempoMethod::Standard,
                   bool beats = false, bool segments = false);

}  // namespace quelvo::analyze
