// Runs the tempo estimators over the tempo data set (bench/tempo-set) and
// prints one line per file and method:
//   method  file  split  variant  true_bpm  bpm
// (bpm "-" when the method gave none). The tempo is the one shown at the end
// of the file or, with wf=1, the file's tempo (Analyzer::fileBpm(), what
// quelvo-analyze reports).
// Usage: quelvo_tempo_eval MANIFEST AUDIO_DIR [--split S] [--first] [--beats]
//        [--features] [METHOD...]
// --split S reads only the files of split S.
// --first adds two columns (before the beats): when the first tempo showed
// (seconds of audio, -1 for never) and what it was.
// --beats adds a column: the beat times the analyzer tracked over the
// whole file, in seconds, comma-separated ("-" for none).
// --features prints instead, per file, the precise estimator's evidence (of
// the first METHOD given) on its last pass: a line "#change FILE ..." with
// its chord change, oldest first (empty unless hw > 0), then one line per
// candidate: file split variant true_bpm ratio bpm comb contrast odd
// onsets_per_beat phase_peak phase_contrast (both 0 unless pw > 0)
// beats_per_change, the chord change's (0 unless hw > 0) and the onsets'
// autocorrelation at 1..8 beats, the low band's comb and contrast.
// METHOD: NAME=option,option,... from the precise defaults, options being
// octave=0|1 mu=BPM sd=OCTAVES dm=OCTAVES dw=OCTAVES tc=X pw=X hw=X hc=OCTAVES
// hs=OCTAVES hg=FRAMES bar=X cw=X lb=HZ lw=X ll=0|1 fr=0|1 bbw=X bbt=HZ
// bdt=HZ and, for the beat tracker (engine/beat_tracker.h), bd=SECONDS
// bw=WEIGHT bt=TIGHTNESS bm=MEAN_SECONDS blw=LOW_WEIGHT bhw=HIGH_WEIGHT
// bk=KEEP_SHARE wf=1 (the file's tempo) (standard=1: these with the
// standard tempo); or "standard". Without any, the design steps.
// bench/tempo-accuracy.sh turns the lines into the accuracy table.
#include "bench/evaluation.h"
#include "engine/analyzer.h"
#include "engine/precise_tempo.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using quelvo::PreciseTempoOptions;

struct Method {
    std::string name;
    bool precise;
    PreciseTempoOptions options;
    quelvo::BeatTrackerOptions beatOptions = {};
    bool whole = false;  // the file's tempo (Analyzer::fileBpm()), not the last shown
};

std::vector<Method> methods() {
    std::vector<Method> list;
    list.push_back({"standard", false, {}});
    PreciseTempoOptions o;
    o.followRecent = false;
    o.octaveChoice = false;
    o.lowBandHz = 0.0;
    o.harmonyWeight = 0.0;
    list.push_back({"1-standard-reading,short-window", true, o});
    o.octaveChoice = true;
    o.densityWidth = 0.0;
    o.priorWidth = 0.9;
    list.push_back({"2-+octave:comb,prior(120,0.9)", true, o});
    o.priorWidth = PreciseTempoOptions{}.priorWidth;
    list.push_back({"3-+prior(120,0.7)", true, o});
    o.densityWidth = PreciseTempoOptions{}.densityWidth;
    list.push_back({"4-+onsets-per-beat(2,1.5)", true, o});
    o.followRecent = true;
    list.push_back({"5-+recent-reading", true, o});
    list.push_back({"6-+low-band-contrast(300Hz,2)", true, {}});
    list.push_back({"precise(7-+file-tempo-of-the-whole-stream)", true, {}, {}, true});
    PreciseTempoOptions t;
    t.tripleCost = 0.5;
    list.push_back({"x-precise+2/3,3/2(cost 0.5)", true, t});
    PreciseTempoOptions p;
    p.phaseWeight = 0.6;
    list.push_back({"x-precise+phase-contrast(0.6)", true, p});
    PreciseTempoOptions h;
    h.harmonyWeight = 0.5;
    list.push_back({"x-precise+harmonic-rhythm(0.5,4,1)", true, h});
    h.lowBandHz = 0.0;
    list.push_back({"x-5+harmonic-rhythm(0.5,4,1)", true, h});
    PreciseTempoOptions b;
    b.barWeight = 0.5;
    list.push_back({"x-precise+bar-strength(0.5)", true, b});
    PreciseTempoOptions c;
    c.contrastWeight = 0.25;
    list.push_back({"x-precise+contrast(0.25)", true, c});
    c.contrastWeight = 1.0;
    c.lowBandHz = 0.0;
    list.push_back({"x-5+contrast(1)", true, c});
    PreciseTempoOptions l;
    l.lowLinear = false;
    list.push_back({"x-precise,low-band-log-flux", true, l});
    PreciseTempoOptions bb;
    bb.backbeatWeight = 2.5;
    list.push_back({"x-precise+backbeat(2.5,150Hz)", true, bb, {}, true});
    list.push_back({"x-6+backbeat(2.5,150Hz)", true, bb});
    return list;
}

Method parseMethod(const std::string& spec) {
    const quelvo::MethodSpec named = quelvo::splitMethod(spec);
    Method m{named.name, true, {}};
    if (!named.hasSettings) {
        m.precise = spec != "standard";
        return m;
    }
    for (const auto& [k, v] : named.settings) {
        PreciseTempoOptions& o = m.options;
        if (k == "standard")
            m.precise = false;
        else if (k == "octave")
            o.octaveChoice = v == "1";
        else if (k == "mu")
            o.priorCentre = std::stod(v);
        else if (k == "sd")
            o.priorWidth = std::stod(v);
        else if (k == "dm")
            o.densityCentre = std::stod(v);
        else if (k == "dw")
            o.densityWidth = std::stod(v);
        else if (k == "tc")
            o.tripleCost = std::stod(v);
        else if (k == "pw")
            o.phaseWeight = std::stod(v);
        else if (k == "hw")
            o.harmonyWeight = std::stod(v);
        else if (k == "hc")
            o.harmonyCentre = std::stod(v);
        else if (k == "hs")
            o.harmonyWidth = std::stod(v);
        else if (k == "hg")
            o.harmonySpan = std::stoi(v);
        else if (k == "lb")
            o.lowBandHz = std::stod(v);
        else if (k == "ll")
            o.lowLinear = v == "1";
        else if (k == "lw")
            o.lowContrastWeight = std::stod(v);
        else if (k == "bbw")
            o.backbeatWeight = std::stod(v);
        else if (k == "bbt")
            o.bassTopHz = std::stod(v);
        else if (k == "bdt")
            o.bodyTopHz = std::stod(v);
        else if (k == "cw")
            o.contrastWeight = std::stod(v);
        else if (k == "bar")
            o.barWeight = std::stod(v);
        else if (k == "fr")
            o.followRecent = v == "1";
        else if (k == "wf")
            m.whole = v == "1";
        else if (k == "bd")
            m.beatOptions.decisionSeconds = std::stod(v);
        else if (k == "bw")
            m.beatOptions.weight = std::stod(v);
        else if (k == "bt")
            m.beatOptions.tightness = std::stod(v);
        else if (k == "bm")
            m.beatOptions.meanSeconds = std::stod(v);
        else if (k == "blw")
            m.beatOptions.lowWeight = std::stod(v);
        else if (k == "bk")
            m.beatOptions.keepShare = std::stod(v);
        else if (k == "bhw")
            m.beatOptions.highWeight = std::stod(v);
        else {
            std::cerr << "unknown option " << k << "\n";
            std::exit(2);
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: quelvo_tempo_eval MANIFEST AUDIO_DIR [--split S] [METHOD...]\n";
        return 2;
    }
    std::string onlySplit;
    bool features = false;
    bool beats = false;
    bool firstTempo = false;
    std::vector<Method> list;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--features") {
            features = true;
        } else if (arg == "--beats") {
            beats = true;
        } else if (arg == "--first") {
            firstTempo = true;
        } else if (arg == "--split" && i + 1 < argc) {
            onlySplit = argv[++i];
        } else {
            list.push_back(parseMethod(arg));
        }
    }
    if (features) {
        // The first method given's evidence, or the design's.
        list = {list.empty() ? parseMethod("precise") : list.front()};
    } else if (list.empty()) {
        list = methods();
    }
    quelvo::forEachPiece(
        argv[1], argv[2], onlySplit,
        [&](const std::vector<std::string>& columns, const std::vector<float>& samples, double sr) {
            auto column = [&](std::size_t i) { return i < columns.size() ? columns[i] : std::string(); };
            const std::string file = column(0);
            const std::string split = column(1);
            const std::string bpm = column(2);
            const std::string variant = column(5);
            for (const Method& m : list) {
                quelvo::Analyzer a(sr);
                if (m.precise) {
                    a.setTempoMethod(quelvo::TempoMethod::Precise, m.options);
                }
                if (beats) {
                    a.trackBeats(0, m.beatOptions);
                }
                double firstAt = -1.0;  // seconds of audio when a tempo first showed
                double first = 0.0;
                for (std::size_t pos = 0; pos < samples.size(); pos += quelvo::FEED_BLOCK) {
                    const std::size_t take = std::min<std::size_t>(quelvo::FEED_BLOCK, samples.size() - pos);
                    a.feed(std::span(samples).subspan(pos, take));
                    if (firstAt < 0.0 && a.bpm()) {
                        firstAt = static_cast<double>(pos + take) / sr;
                        first = a.bpm()->value;
                    }
                }
                if (features) {
                    // The evidence of the last pass, one line per candidate.
                    if (const auto* p = a.preciseTempo(); p && a.standardBpm()) {
                        std::printf("#change\t%s", file.c_str());
                        for (const double v : p->harmonyChange()) {
                            std::printf("\t%.5f", v);
                        }
                        std::printf("\n");
                        for (const auto& c : p->candidates()) {
                            std::printf("%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.6f\t%.6f\t%.6f\t%.4f\t%.4f\t%.4f\t%.4f",
                                        file.c_str(), split.c_str(), variant.c_str(), bpm.c_str(), c.ratio, c.bpm,
                                        c.comb, c.contrast, c.odd, c.onsetsPerBeat, c.phasePeak, c.phaseContrast,
                                        c.beatsPerChange);
                            for (const double v : c.harmonyAt) {
                                std::printf("\t%.4f", v);
                            }
                            for (const double v : c.onsetAt) {
                                std::printf("\t%.4f", v);
                            }
                            std::printf("\t%.4f\t%.4f", c.lowComb, c.lowContrast);
                            std::printf("\n");
                        }
                    }
                    continue;
                }
                std::printf("%s\t%s\t%s\t%s\t%s\t", m.name.c_str(), file.c_str(), split.c_str(), variant.c_str(),
                            bpm.c_str());
                if (const auto b = m.whole ? a.fileBpm() : a.bpm()) {
                    std::printf("%.2f", b->value);
                } else {
                    std::printf("-");
                }
                if (firstTempo) {
                    std::printf("\t%.2f\t%.2f", firstAt, first);
                }
                if (beats) {
                    a.finishBeats();
                    std::printf("\t");
                    for (std::size_t k = 0; k < a.beats().size(); ++k) {
                        std::printf(k ? ",%.4f" : "%.4f", a.beats()[k]);
                    }
                    std::printf(a.beats().empty() ? "-" : "");
                }
                std::printf("\n");
            }
        });
    return 0;
}
