// Backbeat: how the bass and the rest of the band take turns, beat by beat.
//
// In most accompaniments the bass (a kick, a bass note, a chord's root) and
// the backbeat (a snare, a chord on the off-beat of an oom-pah, a strum)
// alternate: bass on beats 1 and 3, the rest on 2 and 4. So the
// cross-correlation of their onsets is high at odd multiples of the beat
// and low at even ones. At a level twice as fast, the two take turns every
// other beat (its odd multiples fall between them); at one twice as slow,
// both fall on its beats alike. The alternation at a beat period: the
// cross-correlation at 1 beat plus that at 3, less those at 2 and 4 (each
// the mean of bass-then-rest and rest-then-bass), over the two onsets'
// spread; about 2 for a strict alternation, near 0 where they do not take
// turns or for music without a bass or without a backbeat.
//
// Fed one onset value of each per hop (the rise of the bands' linear
// magnitude, so that only loud onsets count). Keeps the newest
// `windowSeconds` for recentAlternation(), and sums the whole stream's
// products at every lag up to `wholeLagSeconds` for wholeAlternation()
// (across restarts, but never across the gap before one).
//
// Cost: add() some 2 multiply-adds per lag of the whole stream's (about
// 1,000 at 86 hops a second and 6 s); recentAlternation() some 16
// multiply-adds per hop of the window. Allocates only at construction.
#pragma once

#include <cstdint>
#include <vector>

namespace quelvo {

class Backbeat {
public:
    Backbeat(double fps, double windowSeconds, double wholeLagSeconds);

    // One hop's onsets: the bass's and the rest's (none for a value that is
    // not a number or beyond a float's range).
    void add(double bassOnset, double bodyOnset);
    // Sound starts afresh after a gap: the window empties, the whole
    // stream's sums stay.
    void restart();
    // Forgets everything.
    void reset();

    // The alternation at a beat of `period` hops over the newest `frames`
    // hops (at most the window) or over the whole stream; 0 with too little
    // sound or none in either band.
    double recentAlternation(double period, std::int64_t frames) const;
    double wholeAlternation(double period) const;

private:
    double at(std::int64_t age, const std::vector<float>& ring) const;

    std::vector<float> bass_, body_;  // rings of the newest hops
    std::int64_t pos_ = 0;
    std::int64_t count_ = 0;  // hops in the rings since the last restart
    // The whole stream's: sums of bass(n - lag) * body(n) and of
    // body(n - lag) * bass(n), and how many products each holds.
    std::vector<double> bassThenBody_, bodyThenBass_;
    std::vector<std::int64_t> products_;
    double bassSum_ = 0.0, bassSquares_ = 0.0, bodySum_ = 0.0, bodySquares_ = 0.0;
    std::int64_t hops_ = 0;
};

}  // namespace quelvo
