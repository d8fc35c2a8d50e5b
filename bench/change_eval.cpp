// What the window shows when one piece follows another without a gap, and
// how often the change detector restarts inside whole pieces.
//
//   quelvo_change_eval [--detector] [--precise] pairs MANIFEST SPLIT AUDIO_DIR
//       Joins each original piece of the tempo data set's SPLIT (dev or
//       heldout) with the next piece whose tempo differs by more than 8 %
//       (also from twice and half) and whose key, as the analysis shows it
//       for that piece alone, differs. Prints per pair the seconds after the
//       join until the key shown is the new piece's and holds to the end,
//       and until the old tempo stops being shown as stable.
//   quelvo_change_eval [--detector] [--precise] whole FILE...
//       Restarts by the detector inside each whole piece, and per hour;
//       and how long the tempo shown lost its stable mark to the detector's
//       doubt about the beat.
//
// --detector turns the change detector on; --precise shows the precise key
// through the key settler, as the window does with that setting. The
// analysis is read every 0.15 s of audio, as the window's poll does.
#include "bench/mono_file.h"
#include "engine/analyzer.h"
#include "model/key_settler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quelvo::Analyzer;
using quelvo::KeyResult;

constexpr double POLL_SECONDS = 0.15;
constexpr double OLD_TEMPO_TOLERANCE = 0.04;  // a shown tempo this close to the old one is the old one

struct Setup {
    bool detector = false;
    bool precise = false;
    quelvo::ChangeDetectorOptions options;
};

bool sameKey(const std::optional<KeyResult>& a, const std::optional<KeyResult>& b) {
    return a && b && a->tonic == b->tonic && a->minor == b->minor;
}

// One analysis as the window sees it: the key and tempo it shows at each poll.
class Window {
public:
    Window(double sr, const Setup& setup) : a_(sr) {
        a_.setKeyMethod(quelvo::KeyMethod::Precise);
        a_.setKeyMethod(setup.precise ? quelvo::KeyMethod::Precise : quelvo::KeyMethod::Standard);
        a_.setChangeDetection(setup.detector, setup.options);
        precise_ = setup.precise;
    }

    void poll(std::span<const float> block, double t) {
        a_.feed(block);
        std::optional<KeyResult> k = a_.key();
        if (precise_) {
            k = settler_.update(t, k);
        }
        if (k) {
            shownKey_ = k;
        }
        const auto& b = a_.bpm();
        stableTempo_ = b && b->stable ? std::optional<double>(b->value) : std::nullopt;
    }

    const std::optional<KeyResult>& shownKey() const { return shownKey_; }
    // The tempo shown as stable, if it is.
    const std::optional<double>& stableTempo() const { return stableTempo_; }
    std::int64_t changesHeard() const { return a_.changesHeard(); }
    const Analyzer& analyzer() const { return a_; }

private:
    Analyzer a_;
    bool precise_ = false;
    quelvo::KeySettler settler_;
    std::optional<KeyResult> shownKey_;
    std::optional<double> stableTempo_;
};

// Feeds `samples` poll by poll from `t0`, calling `after(t)` after each.
template <typename F>
double play(Window& w, const std::vector<float>& samples, double sr, double t0, F after) {
    const auto step = static_cast<std::size_t>(POLL_SECONDS * sr);
    double t = t0;
    for (std::size_t pos = 0; pos < samples.size(); pos += step) {
        const std::size_t n = std::min(step, samples.size() - pos);
        t += static_cast<double>(n) / sr;
        w.poll(std::span<const float>(samples.data() + pos, n), t);
        after(t);
    }
    return t;
}

struct Piece {
    std::string file;
    double bpm = 0.0;
    std::vector<float> samples;
    double sr = 0.0;
    std::optional<KeyResult> key;  // shown at the end of the piece alone
    double keyHeldAlone = 0.0;     // from when on the piece alone shows that key
};

bool tempoDiffers(double a, double b) {
    for (double ratio : {1.0, 2.0, 0.5}) {
        if (std::abs(b / (a * ratio) - 1.0) <= 0.08) {
            return false;
        }
    }
    return true;
}

std::string keyName(const std::optional<KeyResult>& k) {
    static const char* names[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    if (!k) {
        return "-";
    }
    return std::string(names[k->tonic % 12]) + (k->minor ? "m" : "");
}

double median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// QUELVO_TRACE=1: the detector's evidence at each poll, on stderr, for
// choosing its thresholds: `label seconds profileAgreement keyGap
// beatAgreement`.
void trace(const Window& w, const char* label, double t) {
    static const bool on = std::getenv("QUELVO_TRACE") != nullptr;
    const quelvo::ChangeDetector* d = w.analyzer().changeDetector();
    if (on && d) {
        const auto& b = w.analyzer().bpm();
        std::fprintf(stderr, "%s %.2f %.3f %.3f %.3f %.1f %.3f %.3f\n", label, t, d->profileAgreement().value_or(NAN),
                     d->keyGap(), d->beatAgreement().value_or(NAN), b ? b->value : 0.0, d->beatStrength(),
                     d->beatKept().value_or(NAN));
    }
}

// Without its silent ends, so that a join leaves no gap: hops quieter than
// the analysis hears go.
void trimSilence(std::vector<float>& x) {
    constexpr std::size_t hop = 512;
    auto loud = [&](std::size_t from) {
        float s = 0.0f;
        for (std::size_t i = from; i < std::min(from + hop, x.size()); ++i) {
            s += x[i] * x[i];
        }
        return std::sqrt(s / hop) >= 0.002f;
    };
    std::size_t end = x.size();
    while (end >= hop && !loud(end - hop)) {
        end -= hop;
    }
    std::size_t begin = 0;
    while (begin + hop <= end && !loud(begin)) {
        begin += hop;
    }
    x.assign(x.begin() + static_cast<std::ptrdiff_t>(begin), x.begin() + static_cast<std::ptrdiff_t>(end));
}

int pairs(const Setup& setup, const char* manifest, const std::string& split, const std::string& dir) {
    std::ifstream in(manifest);
    if (!in) {
        std::fprintf(stderr, "quelvo_change_eval: cannot read %s\n", manifest);
        return 1;
    }
    std::vector<Piece> pieces;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string file, sp, bpm, perBar, name, variant;
        std::getline(row, file, '\t');
        std::getline(row, sp, '\t');
        std::getline(row, bpm, '\t');
        std::getline(row, perBar, '\t');
        std::getline(row, name, '\t');
        std::getline(row, variant, '\t');
        if (sp != split || variant != "orig") {
            continue;
        }
        auto audio = quelvo::readMono(dir + "/" + file);
        if (!audio) {
            std::fprintf(stderr, "quelvo_change_eval: cannot read %s\n", file.c_str());
            continue;
        }
        Piece p{file, std::stod(bpm), std::move(audio->first), audio->second, std::nullopt};
        trimSilence(p.samples);
        // The key the window shows for this piece alone, at its end.
        Window alone(p.sr, Setup{false, setup.precise, {}});
        std::vector<std::pair<double, std::optional<KeyResult>>> shown;
        play(alone, p.samples, p.sr, 0.0, [&](double t) { shown.emplace_back(t, alone.shownKey()); });
        p.key = alone.shownKey();
        for (auto it = shown.rbegin(); it != shown.rend() && sameKey(it->second, p.key); ++it) {
            p.keyHeldAlone = it->first;
        }
        pieces.push_back(std::move(p));
    }

    std::printf(
        "first\tsecond\tkeys\ttempi\tkey shown and held (s)\tthe second alone (s)\told tempo stable until (s)\t"
        "restarts (s)\n");
    std::vector<double> keyTimes, tempoTimes, aloneTimes;
    int count = 0, keyOk = 0, tempoOk = 0, keyNever = 0, early = 0, extra = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& a = pieces[i];
        const Piece* b = nullptr;
        for (std::size_t d = 1; d < pieces.size() && !b; ++d) {
            const Piece& c = pieces[(i + d) % pieces.size()];
            if (c.sr == a.sr && tempoDiffers(a.bpm, c.bpm) && a.key && c.key && !sameKey(a.key, c.key)) {
                b = &c;
            }
        }
        if (!b) {
            continue;
        }
        Window w(a.sr, setup);
        std::int64_t heard = 0;
        std::string restarts;
        auto note = [&](double t, double join) {
            if (w.changesHeard() != heard) {
                heard = w.changesHeard();
                char s[32];
                std::snprintf(s, sizeof s, "%s%+.1f", restarts.empty() ? "" : ",", t - join);
                restarts += s;
                if (t < join) {
                    ++early;
                }
            }
        };
        const double join = play(w, a.samples, a.sr, 0.0, [&](double t) {
            note(t, 1e300);
            trace(w, "A", t - static_cast<double>(a.samples.size()) / a.sr);
        });
        const std::int64_t heardInFirst = heard;
        const std::optional<double> oldTempo = w.stableTempo();
        double keyHeldAt = -1.0;  // from when on the new key shows; -1: not at the end
        double oldStableUntil = 0.0;
        const double end = play(w, b->samples, b->sr, join, [&](double t) {
            note(t, join);
            trace(w, "B", t - join);
            if (sameKey(w.shownKey(), b->key)) {
                if (keyHeldAt < 0.0) {
                    keyHeldAt = t - join;
                }
            } else {
                keyHeldAt = -1.0;
            }
            const auto& s = w.stableTempo();
            if (oldTempo && s && std::abs(*s / *oldTempo - 1.0) <= OLD_TEMPO_TOLERANCE) {
                oldStableUntil = t - join;
            }
        });
        extra += static_cast<int>(std::max<std::int64_t>(0, heard - heardInFirst - 1));
        ++count;
        const double keyTime = keyHeldAt < 0.0 ? end - join : keyHeldAt;  // censored at the end
        keyNever += keyHeldAt < 0.0;
        keyTimes.push_back(keyTime);
        tempoTimes.push_back(oldStableUntil);
        keyOk += keyHeldAt >= 0.0 && keyHeldAt <= 8.0;
        tempoOk += oldStableUntil <= 3.0;
        char tempi[48];
        std::snprintf(tempi, sizeof tempi, "%.0f>%.0f%s", a.bpm, b->bpm, oldTempo ? "" : " (not stable)");
        std::printf("%s\t%s\t%s>%s\t%s\t%s%.2f\t%.2f\t%.2f\t%s\n", a.file.c_str(), b->file.c_str(),
                    keyName(a.key).c_str(), keyName(b->key).c_str(), tempi, keyHeldAt < 0.0 ? ">" : "", keyTime,
                    b->keyHeldAlone, oldStableUntil, restarts.empty() ? "-" : restarts.c_str());
        aloneTimes.push_back(b->keyHeldAlone);
    }
    if (count == 0) {
        return 1;
    }
    std::printf(
        "\n%d pairs (%s, detector %s, %s key): new key shown and held <= 8 s in %d (median %.1f s, not by the end "
        "in %d; the second piece alone from %.1f s, median); old tempo stable <= 3 s in %d (median %.1f s, max %.1f "
        "s); restarts before the join %d, "
        "more than one after it %d\n",
        count, split.c_str(), setup.detector ? "on" : "off", setup.precise ? "precise" : "standard", keyOk,
        median(keyTimes), keyNever, median(aloneTimes), tempoOk, median(tempoTimes),
        *std::max_element(tempoTimes.begin(), tempoTimes.end()), early, extra);
    return 0;
}

int whole(const Setup& setup, int n, char** files) {
    double seconds = 0.0;
    std::int64_t restarts = 0;
    double doubted = 0.0;
    int pieces = 0;
    std::printf("file\tseconds\trestarts (s)\tdoubted (s)\n");
    for (int i = 0; i < n; ++i) {
        auto audio = quelvo::readMono(files[i]);
        if (!audio) {
            std::fprintf(stderr, "quelvo_change_eval: cannot read %s\n", files[i]);
            continue;
        }
        Window w(audio->second, setup);
        std::int64_t heard = 0;
        std::string at;
        double pieceDoubted = 0.0;
        const double end = play(w, audio->first, audio->second, 0.0, [&](double t) {
            trace(w, "W", t);
            const auto* detector = w.analyzer().changeDetector();
            const auto& standard = w.analyzer().standardBpm();
            if (detector && detector->beatInDoubt() && standard && standard->stable) {
                pieceDoubted += POLL_SECONDS;
            }
            if (w.changesHeard() != heard) {
                heard = w.changesHeard();
                char s[32];
                std::snprintf(s, sizeof s, "%s%.1f", at.empty() ? "" : ",", t);
                at += s;
            }
        });
        seconds += end;
        restarts += heard;
        doubted += pieceDoubted;
        ++pieces;
        std::printf("%s\t%.1f\t%s\t%.1f\n", files[i], end, at.empty() ? "-" : at.c_str(), pieceDoubted);
    }
    if (pieces == 0) {
        return 1;
    }
    std::printf("\n%d whole pieces, %.2f h: %lld restarts by the detector, %.2f per hour\n", pieces, seconds / 3600.0,
                static_cast<long long>(restarts), static_cast<double>(restarts) / (seconds / 3600.0));
    std::printf("the stable tempo shown as not stable for a doubted beat: %.0f s, %.1f %% of the time\n", doubted,
                100.0 * doubted / seconds);
    return 0;
}

// NAME=VALUE of a detector option, for trying thresholds.
bool setOption(quelvo::ChangeDetectorOptions& o, const char* text) {
    const char* eq = std::strchr(text, '=');
    if (!eq) {
        return false;
    }
    const std::string name(text, eq);
    const double v = std::atof(eq + 1);
    struct Named {
        const char* name;
        double* value;
    };
    const Named all[] = {{"shortSeconds", &o.shortSeconds},
                         {"referenceSeconds", &o.referenceSeconds},
                         {"minReferenceSeconds", &o.minReferenceSeconds},
                         {"maxProfileAgreement", &o.maxProfileAgreement},
                         {"keyGap", &o.keyGap},
                         {"maxBeatAgreement", &o.maxBeatAgreement},
                         {"maxBeatKept", &o.maxBeatKept},
                         {"holdSeconds", &o.holdSeconds},
                         {"beatOnlyAgreement", &o.beatOnlyAgreement},
                         {"beatOnlyKept", &o.beatOnlyKept},
                         {"beatOnlyHoldSeconds", &o.beatOnlyHoldSeconds},
                         {"keyOnlyProfileAgreement", &o.keyOnlyProfileAgreement},
                         {"keyOnlyHoldSeconds", &o.keyOnlyHoldSeconds},
                         {"minBeatStrength", &o.minBeatStrength},
                         {"minOnsetShare", &o.minOnsetShare},
                         {"beatAgreed", &o.beatAgreed},
                         {"keyAgreed", &o.keyAgreed}};
    for (const Named& n : all) {
        if (name == n.name) {
            *n.value = v;
            return true;
        }
    }
    return false;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: quelvo_change_eval [--detector] [--precise] [--set=OPTION=VALUE]... pairs MANIFEST SPLIT AUDIO_DIR\n"
        "       quelvo_change_eval [--detector] [--precise] [--set=OPTION=VALUE]... whole FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--detector") == 0) {
            setup.detector = true;
        } else if (std::strcmp(argv[i], "--precise") == 0) {
            setup.precise = true;
        } else if (std::strncmp(argv[i], "--set=", 6) == 0 && setOption(setup.options, argv[i] + 6)) {
        } else {
            return usage();
        }
    }
    if (i < argc && std::strcmp(argv[i], "pairs") == 0 && argc - i == 4) {
        return pairs(setup, argv[i + 1], argv[i + 2], argv[i + 3]);
    }
    if (i < argc && std::strcmp(argv[i], "whole") == 0 && argc - i >= 2) {
        return whole(setup, argc - i - 1, argv + i + 1);
    }
    return usage();
}
