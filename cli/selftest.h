// The diagnostics run behind "--selftest": synthetic music with known key,
// tempo and tuning goes through fresh analyzers, and twenty lines in five
// sections report what the engine found.
#pragma once

#include "engine/results.h"
#include "synth/progressions.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// Prints the twenty lines to `out`, each as soon as its run is done. When
// `progress` is given, a single self-overwriting status line (section and how
// far) is kept there; pass it only for an interactive terminal.
void selfTest(std::ostream& out, std::ostream* progress);

// The pieces of the run, kept apart so the line formats can be checked
// without analysing minutes of audio.
namespace selftest {

inline constexpr double SR_MAIN = 48000.0;
inline constexpr double SR_SWEEP = 44100.0;

struct Scenario {
    std::string_view name;
    double bpm;
    const Progression* progression;
    double cents;
};
extern const std::vector<Scenario> SCENARIOS;

inline constexpr int SWEEP_FROM = 70;
inline constexpr int SWEEP_TO = 180;
extern const std::vector<double> DISPLAY_TARGETS;
extern const std::vector<double> HOLD_TEMPOS;

// "name: key=… bpm=… tuning=…"
std::string scenarioLine(std::string_view name, const std::optional<KeyResult>& key,
                         const std::optional<BPMResult>& bpm, const std::optional<double>& tuningCents,
                         double tuningConf, double trueCents);

// Bookkeeping of the tempo sweep, one reading per tempo in ascending order.
struct SweepTally {
    double worst = 0.0;
    std::vector<std::string> wrong;
    void add(int target, const std::optional<double>& reading);
    std::string line() const;
};

// "display <target>: <reading> ok|FAIL"; an absent reading counts as 0.
std::string displayLine(double target, double reading);

// The decoy of the hold check: a 523 Hz tone struck on a grid 13.7 % faster
// than `tempo`, 8 s at 48 kHz.
std::vector<float> holdDecoy(double tempo);

// "hold <T> through chops: ok" or "... FAIL [v, …]" from the once-a-second
// readings (0 where no tempo was present).
std::string holdLine(double tempo, const std::vector<double>& readings);

// "silence gap reset: yes|no"
std::string silenceLine(bool reset);

}  // namespace selftest
}  // namespace quelvo
