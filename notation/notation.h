// Musical names for the engine's numbers: pitch-class names, key names,
// Camelot codes, the tuning comparison label and the tempo text.
// Pure functions, UTF-8 throughout, independent of the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quelvo {

// Indexed by pitch class (C = 0). Black keys 1 and 6 are written as sharps,
// 3, 8 and 10 as flats, with the real music signs (U+266F, U+266D).
inline constexpr std::array<std::string_view, 12> NOTE_NAMES = {
    "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B",
};

// Camelot wheel code, e.g. "8B" for C major, "8A" for A minor.
std::string camelot(std::int64_t tonic, bool minor);

// Full key name, e.g. "F♯ minor", "D major".
std::string keyName(std::int64_t tonic, bool minor);

// Short key name as used inside the tuning label: "F♯m", "C".
std::string shortKeyName(std::int64_t tonic, bool minor);

// The frequency of A, in hertz, for an offset of `cents` from A = 440 Hz.
double aFrequency(double cents);

// Tuning label for an offset from A = 440 Hz already rounded to whole cents.
// Without a key: "in tune with A=440", "12 cents sharp", "32 cents flat".
// With a key it compares against the neighbouring key the music leans to:
// "F♯m −32¢  =  Fm +68¢".
std::string tuningLabel(std::int64_t cents, std::optional<std::pair<std::int64_t, bool>> key);

// Tempo text: a whole number when within 0.05 of one ("124"), else one
// decimal ("87.5"). Non-finite values print as "nan"/"inf".
std::string bpmString(double bpm);

}  // namespace quelvo
