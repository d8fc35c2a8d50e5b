/*
 * Runs generated audio through the analyzer and reports the findings as text. Each section builds
 * a signal, streams it block by block into an Analyzer of its own, and hands the readings to a
 * formatting function that knows nothing of audio. The sections share only the Printer and the
 * Progress, which cooperate so that a result line never lands on top of the status line. A failed
 * check shows up as text alone: no verdict is returned to the caller.
 */
#include "cli/selftest.h"

#include "console/status_line.h"
#include "synth/synth.h"
#include "engine/analyzer.h"
#include "notation/format.h"
#include "notation/notation.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace quelvo {
namespace selftest {

// The names are printed as they stand, with ASCII "#" and "-".
const std::vector<Scenario> SCENARIOS = {
    {"D major 124", 124.0, &D_MAJOR, 0.0},
    {"A minor 95", 95.0, &A_MINOR, 0.0},
    {"F# minor 140", 140.0, &FS_MINOR, 0.0},
    {"C major 87.5", 87.5, &C_MAJOR, 0.0},
    {"A minor @ A=432", 128.0, &A_MINOR, -31.766653633429282},  // 1200·log2(432/440)
    {"D major @ +40c", 100.0, &D_MAJOR, 40.0},
    {"F# minor @ -42c", 150.0, &FS_MINOR, -42.0},
    {"C major @ A=444", 120.0, &C_MAJOR, 15.66738339053554},  // 1200·log2(444/440)
};

// One output line comes from each entry here, in SCENARIOS and in HOLD_TEMPOS: 8 + 6 + 4, plus one
// each for sweep and silence, makes the twenty lines promised in the header.
const std::vector<double> DISPLAY_TARGETS = {128.0, 142.0, 87.5, 142.3, 120.6, 99.2};
// Whole numbers, since holdLine() prints the tempo without decimals.
const std::vector<double> HOLD_TEMPOS = {92.0, 128.0, 142.0, 160.0};

namespace {

constexpr const char* ARROW = "\u2192";
constexpr double DECOY_TEMPO_FACTOR = 1.137;
constexpr double DECOY_TONE = 3286.1059156549236;  // 2π·523 Hz
constexpr double DECOY_DECAY = 14.0;
// 8 s × 48000; a literal, so it has to follow any change of SR_MAIN.
constexpr std::size_t DECOY_SAMPLES = 384000;
// Readings come once a second, so the first ten seconds are not judged; checking starts at about
// 11 s, well before the decoy sets in at 40 s.
constexpr std::size_t HOLD_SKIP = 10;

}  // namespace

// Key, tempo and tuning can each be missing independently and then read "none"; without a tuning,
// its confidence and the true value are left out too.
std::string scenarioLine(std::string_view name, const std::optional<KeyResult>& key,
                         const std::optional<BPMResult>& bpm, const std::optional<double>& tuningCents,
                         double tuningConf, double trueCents) {
    std::string k = "none";
    if (key) k = keyName(key->tonic, key->minor) + " (" + camelot(key->tonic, key->minor) + ")";
    std::string b = bpm ? fixedDecimal(bpm->value, 2) : "none";
    std::string t = "none";
    if (tuningCents) {
        double c = *tuningCents;
        t = "A=" + fixedDecimal(aFrequency(c), 1) + " (" + signedFixedDecimal(c, 1) + "c, true " +
            signedFixedDecimal(trueCents, 1) + "c, conf " + fixedDecimal(tuningConf, 2) + ")";
    }
    return std::string(name) + ": key=" + k + " bpm=" + b + " tuning=" + t;
}

// For target 120, a reading of 120.6 raises `worst` to at least 0.6 and is also listed as wrong,
// while 60 is only listed. A NaN fails the error test but differs from the target, so it is listed
// too.
void SweepTally::add(int target, const std::optional<double>& reading) {
    if (!reading) {
        wrong.push_back(integerText(target) + ARROW + "none");
        return;
    }
    const double x = *reading;
    const double e = std::fabs(x - target);
    // A reading near the target counts towards the error even when it also
    // rounds wrongly; half or double tempo counts only as wrong.
    if (e < 5.0) worst = std::max(worst, e);
    // Halves round away from zero: for target 120, 119.5 still passes and 120.5 does not.
    if (std::round(x) != static_cast<double>(target)) {
        wrong.push_back(integerText(target) + ARROW + fixedDecimal(x, 1));
    }
}

std::string SweepTally::line() const {
    std::string s = "tempo sweep: worst error when right tempo " + fixedDecimal(worst, 2) + "; wrong rounded " +
                    integerText(static_cast<std::int64_t>(wrong.size())) + ": ";
    for (std::size_t i = 0; i < wrong.size(); ++i) {
        if (i > 0) s += ' ';
        s += wrong[i];
    }
    return s;
}

// The tolerance applies to the unrounded values, not to the printed ones. A missing tempo arrives
// as 0 and fails for every target in DISPLAY_TARGETS.
std::string displayLine(double target, double reading) {
    // Written so that a NaN difference fails.
    const bool ok = std::fabs(reading - target) <= 0.1;
    return "display " + bpmString(target) + ": " + bpmString(reading) + (ok ? " ok" : " FAIL");
}

std::vector<float> holdDecoy(double tempo) {
    const double p = 60.0 / (tempo * DECOY_TEMPO_FACTOR);
    std::vector<float> out(DECOY_SAMPLES);
    for (std::size_t i = 0; i < DECOY_SAMPLES; ++i) {
        const double t = static_cast<double>(i) / SR_MAIN;
        // Time since the latest strike, in [0, p) apart from rounding. At tempo 128 the grid runs
        // at 145.536 BPM, so p is about 0.412 s. The envelope restarts at each strike, while the
        // tone's phase follows t and runs on.
        const double phi = t - std::floor(t / p) * p;
        out[i] = static_cast<float>(std::sin(t * DECOY_TONE) * 0.5 * std::exp(-DECOY_DECAY * phi));
    }
    return out;
}

std::string holdLine(double tempo, const std::vector<double>& readings) {
    std::vector<double> bad;
    for (std::size_t i = HOLD_SKIP; i < readings.size(); ++i) {
        // Exact comparison without tolerance: 127.9 fails a hold at 128, and so do NaN and the 0
        // that stands for no tempo.
        if (!(readings[i] == tempo)) bad.push_back(readings[i] + 0.0);  // + 0.0: -0 is 0
    }
    std::string s = "hold " + fixedDecimal(tempo, 0) + " through chops: ";
    if (bad.empty()) return s + "ok";

    // Ascending and distinct; a NaN, should one ever appear, goes last once.
    auto nanLast = [](double a, double b) {
        // A plain "<" is no valid ordering for std::sort once a NaN is present, hence the explicit
        // cases.
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    };
    std::sort(bad.begin(), bad.end(), nanLast);
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    // std::unique drops only neighbouring repeats, so the sort must come first: 64, 0, 64 becomes
    // 0, 64.
    bad.erase(std::unique(bad.begin(), bad.end(), same), bad.end());

    s += "FAIL [";
    for (std::size_t i = 0; i < bad.size(); ++i) {
        if (i > 0) s += ", ";
        s += shortestDecimal(bad[i]);
    }
    return s + "]";
}

std::string silenceLine(bool reset) { return std::string("silence gap reset: ") + (reset ? "yes" : "no"); }

}  // namespace selftest

namespace {

using namespace selftest;

// Keeps one status line on the terminal and clears it before each result
// line, so stdout and stderr can share a terminal without garbling.
class Progress {
public:
    explicit Progress(std::ostream* err) : line(err) {}

    // `done` counts finished runs, so a section of eight goes from 0/8 to 7/8. The 5 is fixed and
    // must match the number of sections selfTest() calls.
    void show(int section, std::string_view what, std::size_t done, std::size_t total) {
        line.show("self-test " + std::to_string(section) + "/5 " + std::string(what) + ": " + std::to_string(done) +
                  '/' + std::to_string(total));
    }

    void clear() { line.clear(); }

private:
    StatusLine line;
};

class Printer {
public:
    Printer(std::ostream& out, Progress& progress) : out(out), progress(progress) {}
    void line(const std::string& text) {
        // Must precede the output, or the result would be appended to the status text on a shared
        // terminal.
        progress.clear();
        out << text << '\n' << std::flush;
    }

private:
    std::ostream& out;
    Progress& progress;
};

// Streams the signal in 512-sample blocks, the last one possibly shorter, as
// live capture would deliver it. `afterBlock` gets each block's start.
template <typename AfterBlock>
void feedAll(Analyzer& analyzer, const std::vector<float>& signal, AfterBlock afterBlock) {
    const std::span<const float> all(signal);
    for (std::size_t start = 0; start < all.size(); start += FEED_BLOCK) {
        // The span only views `signal`, so no samples are copied here; the minimum keeps the last
        // block within the signal.
        analyzer.feed(all.subspan(start, std::min(FEED_BLOCK, all.size() - start)));
        afterBlock(start);
    }
}

void feedAll(Analyzer& analyzer, const std::vector<float>& signal) {
    feedAll(analyzer, signal, [](std::size_t) {});
}

void append(std::vector<float>& to, const std::vector<float>& from) { to.insert(to.end(), from.begin(), from.end()); }

void keyTempoTuning(Printer& print, Progress& progress) {
    for (std::size_t i = 0; i < SCENARIOS.size(); ++i) {
        progress.show(1, "key, tempo and tuning", i, SCENARIOS.size());
        const Scenario& sc = SCENARIOS[i];
        const auto signal = synth(sc.bpm, *sc.progression, 20.0, SR_MAIN, sc.cents);
        Analyzer a(SR_MAIN);
        feedAll(a, signal);
        // One snapshot supplies every value on the line, instead of separate queries.
        const ResultSnapshot r = a.snapshot();
        print.line(scenarioLine(sc.name, r.key, r.bpm, r.tuningCents, r.tuningConf, sc.cents));
    }
}

void tempoSweep(Printer& print, Progress& progress) {
    SweepTally tally;
    // Both ends are included: 180 - 70 + 1 = 111 tempos, all gathered in one tally and printed as
    // one line.
    const std::size_t total = SWEEP_TO - SWEEP_FROM + 1;
    for (int v = SWEEP_FROM; v <= SWEEP_TO; ++v) {
        progress.show(2, "tempo sweep", static_cast<std::size_t>(v - SWEEP_FROM), total);
        const auto signal = synth(v, TWO_CHORD, 20.0, SR_SWEEP, 0.0);
        Analyzer a(SR_SWEEP);
        feedAll(a, signal);
        // Absence is passed on as such, so the tally can write "none" instead of a reading of 0.
        tally.add(v, a.bpm() ? std::optional<double>(a.bpm()->value) : std::nullopt);
    }
    print.line(tally.line());
}

void display(Printer& print, Progress& progress) {
    for (std::size_t i = 0; i < DISPLAY_TARGETS.size(); ++i) {
        progress.show(3, "display", i, DISPLAY_TARGETS.size());
        const double target = DISPLAY_TARGETS[i];
        const auto signal = synth(target, FS_MINOR, 30.0, SR_MAIN, 0.0);
        Analyzer a(SR_MAIN);
        feedAll(a, signal);
        print.line(displayLine(target, a.bpm() ? a.bpm()->value : 0.0));
    }
}

void hold(Printer& print, Progress& progress) {
    const auto perSecond = static_cast<std::size_t>(SR_MAIN);
    for (std::size_t i = 0; i < HOLD_TEMPOS.size(); ++i) {
        progress.show(4, "tempo hold", i, HOLD_TEMPOS.size());
        const double tempo = HOLD_TEMPOS[i];
        std::vector<float> signal = synth(tempo, FS_MINOR, 40.0, SR_MAIN, 0.0);
        // The decoy sits between two stretches of the same tempo, 40 s before and 20 s after, so
        // the readings cover both the disturbance and the return.
        append(signal, holdDecoy(tempo));
        append(signal, synth(tempo, FS_MINOR, 20.0, SR_MAIN, 0.0));

        Analyzer a(SR_MAIN);
        std::vector<double> readings;
        feedAll(a, signal, [&](std::size_t start) {
            // True for the first block that ends on or after a full second. The block ending at
            // sample 48128 leaves 128 and is read; the next leaves 640 and is not. This yields 68
            // readings for the 68 s signal.
            if ((start + FEED_BLOCK) % perSecond < FEED_BLOCK) {  // once per second of signal
                readings.push_back(a.bpm() ? a.bpm()->value : 0.0);
            }
        });
        print.line(holdLine(tempo, readings));
    }
}

void silence(Printer& print, Progress& progress) {
    progress.show(5, "silence reset", 0, 1);
    std::vector<float> signal = synth(124.0, D_MAJOR, 8.0, SR_MAIN, 0.0);
    signal.resize(signal.size() + 144000, 0.0f);  // 3 s of silence
    signal.resize(signal.size() + 1024, 0.01f);   // then quiet sound returns
    Analyzer a(SR_MAIN);
    // Taken before feeding, as the baseline: any later rise counts as a reset, wherever in the
    // signal it happens.
    const auto g0 = a.generation();
    feedAll(a, signal);
    print.line(silenceLine(a.generation() > g0));
}

}  // namespace

void selfTest(std::ostream& out, std::ostream* progress) {
    // Declared before the Printer, which keeps a reference to it.
    Progress status(progress);
    Printer print(out, status);
    keyTempoTuning(print, status);
    tempoSweep(print, status);
    display(print, status);
    hold(print, status);
    silence(print, status);
    status.clear();
}

}  // namespace quelvo
