// The command line of quelvo-analyze, read once into plain values.
#pragma once

#include "engine/analyzer.h"

#include <optional>
#include <string>
#include <vector>

namespace quelvo::analyze {

// Shortest timeline step: the key and tempo are re-estimated only about twice
// a second, so finer steps would repeat lines and grow the output for nothing.
inline constexpr double MIN_TIMELINE_SECONDS = 0.1;
inline constexpr unsigned MAX_JOBS = 256;

struct Options {
    std::vector<std::string> files;  // "-" is standard input (needs rawRate)
    bool json = false;
    std::optional<double> timeline;  // seconds between timeline entries
    std::optional<double> rawRate;   // sample rate of the raw samples on "-"
    unsigned jobs = 1;
    KeyMethod keyMethod = KeyMethod::Precise;
    TempoMethod tempoMethod = TempoMethod::Precise;
    bool beats = false;     // the beat times, in the JSON
    bool segments = false;  // the pieces of the file, in the JSON
    bool help = false;
    bool version = false;
};

// Either options or, when `error` is not empty, the reason the command line
// cannot be used.
struct ParsedArgs {
    Options options;
    std::string error;
};

// `args` excludes the program name. Options and files may be mixed; "--"
// ends the options. Values go in the next argument or after "=" ("--raw=48000",
// "-j4"). Numbers are read in the "C" notation whatever the locale.
ParsedArgs parseArgs(const std::vector<std::string>& args);

// Full help for --help, and the two lines after a usage error.
std::string helpText();
std::string usageHint();

}  // namespace quelvo::analyze
