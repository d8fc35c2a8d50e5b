#include "notation/notation.h"

#include "notation/format.h"

#include <cmath>
#include <string>

namespace quelvo {

namespace {

// Callers pass pitch classes 0-11; wrapping keeps a stray value from reading
// outside NOTE_NAMES.
std::size_t pitchClass(std::int64_t v) { return static_cast<std::size_t>(((v % 12) + 12) % 12); }

// Decimal magnitude of v; unsigned so that the most negative value is fine.
std::string magnitudeText(std::int64_t v) {
    std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return std::to_string(m);  // integer conversions ignore the locale
}

// "+17" for offsets of at least one cent, "−83" (U+2212) otherwise.
std::string signedCents(std::int64_t v) { return (v >= 1 ? "+" : "\u2212") + magnitudeText(v); }

}  // namespace

double aFrequency(double cents) { return 440.0 * std::pow(2.0, cents / 1200.0); }

std::string camelot(std::int64_t tonic, bool minor) {
    std::int64_t t = static_cast<std::int64_t>(pitchClass(tonic));
    if (minor) t = (t + 3) % 12;                   // relative major shares the number
    std::int64_t number = ((t * 7 + 7) % 12) + 1;  // circle of fifths, C major at 8
    return integerText(number) + (minor ? "A" : "B");
}

std::string keyName(std::int64_t tonic, bool minor) {
    return std::string(NOTE_NAMES[pitchClass(tonic)]) + (minor ? " minor" : " major");
}

std::string shortKeyName(std::int64_t tonic, bool minor) {
    return std::string(NOTE_NAMES[pitchClass(tonic)]) + (minor ? "m" : "");
}

std::string tuningLabel(std::int64_t cents, std::optional<std::pair<std::int64_t, bool>> key) {
    if (cents > -5 && cents < 5) return "in tune with A=440";
    if (!key) {
        if (cents >= 5) return integerText(cents) + " cents sharp";
        return magnitudeText(cents) + " cents flat";
    }
    auto [tonic, minor] = *key;
    std::int64_t neighbour = cents > 0 ? tonic + 1 : tonic - 1;
    std::int64_t neighbourCents = cents > 0 ? cents - 100 : cents + 100;
    return shortKeyName((tonic + 12) % 12, minor) + " " + signedCents(cents) +
           "\u00A2  =  " + shortKeyName((neighbour + 12) % 12, minor) + " " + signedCents(neighbourCents) + "\u00A2";
}

std::string bpmString(double bpm) {
    double r = std::round(bpm);  // halves away from zero
    // NaN and infinities fail this test and go through "%.1f".
    if (std::fabs(bpm - r) < 0.05) return fixedDecimal(r + 0.0, 0);  // + 0.0: no "-0"
    return fixedDecimal(bpm, 1);
}

}  // namespace quelvo
