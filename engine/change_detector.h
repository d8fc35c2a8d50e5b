// Change detector: hears a new piece begin without a gap.
//
// Beside the analyzer, it keeps what each estimation pass (about 0.5 s)
// heard: the pitch classes of its chroma frames, and its onsets folded onto
// the settled beat period by phase. The last shortSeconds of passes
// are compared with the referenceSeconds before them, on two counts:
//  - key: the correlation of the two pitch-class profiles, and how far the
//    reference's key scores below the best key of the short profile;
//  - beat: inside a piece the beats keep their phase, and the onsets of the
//    short window fall where the reference's did on the settled beat; after
//    a join the new beats fall anywhere on the old grid, and at another
//    tempo they drift round it. The beat agreement is the correlation of the
//    two windows' onsets by beat phase (16 steps a beat): near 1 inside a
//    piece, near 0 after a join; how much of the reference's unevenness the
//    short window keeps tells a drifting beat from a displaced one.
// A change is heard when both disagree for holdSeconds of passes in a row;
// when the beat alone disagrees more clearly for beatOnlyHoldSeconds; or,
// with no beat to follow, when the key alone disagrees more clearly for
// keyOnlyHoldSeconds. Evidence that never agreed cannot stop agreeing: the
// beat counts once it agreed on the current period, the key once it agreed
// since the start. It listens only once the estimation has run for
// shortSeconds + minReferenceSeconds, so that a young estimate is never
// taken as settled. The two windows are plain sums, so a new piece enters
// the reference only after it has filled the short window: by then the
// change is heard.
//
// Latency: a change is heard about shortSeconds + holdSeconds after the
// join (4.5 s median on the development pairs of bench/track-change.sh),
// within shortSeconds + beatOnlyHoldSeconds when the beat alone tells.
// Pieces close in key and beat may join unheard. A modulation inside a
// piece keeps its beat, and a slight change of tempo keeps its key: neither
// alone is a new piece.
//
// Fed per onset frame and per chroma frame, asked once per estimation pass.
// Allocates nothing; a few multiply-adds per frame and a few hundred per
// pass. Non-finite input is ignored.
#pragma once

#include "engine/results.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quelvo {

// Chosen on the development pieces of the tempo data set, joined in pairs
// and whole (bench/track-change.sh): the most joins heard with no restart
// inside a piece.
struct ChangeDetectorOptions {
    double shortSeconds = 3.0;
    double referenceSeconds = 12.0;
    double minReferenceSeconds = 8.0;
    // Key and beat: the key disagrees with a pitch-class correlation below
    // maxProfileAgreement or the reference key keyGap below the best; the
    // beat with an agreement below maxBeatAgreement while the short window
    // keeps less than maxBeatKept of the reference's unevenness.
    double maxProfileAgreement = 0.6;
    double keyGap = 0.3;
    double maxBeatAgreement = 0.3;
    double maxBeatKept = 0.8;
    double holdSeconds = 1.5;
    // The beat alone, more clearly: another tempo, or the same one moved.
    double beatOnlyAgreement = -0.2;
    double beatOnlyKept = 0.4;
    double beatOnlyHoldSeconds = 3.0;
    // The key alone, when there is no beat to follow.
    double keyOnlyProfileAgreement = 0.2;
    double keyOnlyHoldSeconds = 4.0;
    // A piece that ends is not one that begins: the beat counts as changed
    // only while the short window has at least this share of the
    // reference's onsets per pass.
    double minOnsetShare = 0.3;
    // Flatter reference onsets by phase (deviation over mean): no beat.
    double minBeatStrength = 0.1;
    // Evidence can stop agreeing only after it agreed: the beat once it
    // reached this agreement on the current period, the key this
    // correlation since the start.
    double beatAgreed = 0.5;
    double keyAgreed = 0.8;
};

class ChangeDetector {
public:
    // Longest short plus reference window, in passes.
    static constexpr int MAX_PASSES = 80;

    // fps: onset frames (hops) per second; passSeconds: time from one
    // update() to the next.
    ChangeDetector(double fps, double passSeconds, const ChangeDetectorOptions& options = {});

    // One onset envelope value, for each non-silent hop.
    void addOnset(float flux);
    // One chroma frame's pitch-class weights.
    void addChroma(const std::array<double, 12>& frame);
    // Once per estimation pass, with the settled tempo; true when a change is
    // heard. The caller then restarts the estimation and calls reset().
    bool update(const std::optional<BPMResult>& bpm);
    void reset();

    // Evidence of the latest update, for diagnostics: the pitch-class
    // correlation, the reference key's score below the best of the short
    // window, and the beat agreement (nullopt: no beat to follow).
    std::optional<double> profileAgreement() const { return profileAgreement_; }
    double keyGap() const { return keyGap_; }
    std::optional<double> beatAgreement() const { return beatAgreement_; }
    // How unevenly the reference window's onsets fall by phase: their
    // standard deviation over their mean.
    double beatStrength() const { return beatStrength_; }
    // The short window's unevenness over the reference's: below 1 when the
    // short window's onsets fall evenly on the old beat (another tempo).
    std::optional<double> beatKept() const { return beatKept_; }
    // The short window's onsets per pass over the reference's.
    double onsetShare() const { return onsetShare_; }
    // The pitch classes of the short window's chroma frames (the newest
    // shortSeconds), each pass weighted by `decayPerPass` to the power of its
    // age in passes: when a change is heard, these seconds are the new
    // piece's, and seed its fresh estimation.
    std::array<double, 12> recentPitch(double decayPerPass) const;
    // Whether the latest update heard the beat disagree with the settled
    // one: a change not yet sure, or a passing irregularity.
    bool beatInDoubt() const { return beatInDoubt_; }
    const ChangeDetectorOptions& options() const { return opt_; }

private:
    // What one pass heard.
    struct Pass {
        std::array<double, 12> pitch{};
        std::array<double, 16> beat{};  // onsets by beat phase
        double onsets = 0.0;
        bool onBeat = false;  // the phase followed one period the whole pass
    };

    void evaluate();
    // Standard deviation over mean of a pass's onsets by phase.
    static double unevenness(const Pass& p);

    ChangeDetectorOptions opt_;
    double fps_;
    int shortPasses_;
    int referencePasses_;
    int minReferencePasses_;
    int holdPasses_;
    int beatOnlyHoldPasses_;
    int keyOnlyHoldPasses_;
    double meanDecay_;

    std::array<Pass, MAX_PASSES> passes_{};
    int head_ = 0;    // where the current pass goes
    int filled_ = 0;  // passes kept
    Pass current_;
    double period_ = 0.0;  // frames per beat the phase follows; 0: none
    double phase_ = 0.0;   // where in the beat the current frame lies, 0..1
    double fluxMean_ = 0.0;
    bool beatAgreed_ = false;
    bool keyAgreed_ = false;
    int offPasses_ = 0;
    bool beatInDoubt_ = false;
    int beatOffPasses_ = 0;
    int keyOffPasses_ = 0;
    std::optional<double> profileAgreement_;
    double keyGap_ = 0.0;
    std::optional<double> beatAgreement_;
    double beatStrength_ = 0.0;
    std::optional<double> beatKept_;
    double onsetShare_ = 0.0;
};

}  // namespace quelvo
