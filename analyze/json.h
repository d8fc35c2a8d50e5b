// The two JSON pieces the reports need: strings from arbitrary bytes and
// numbers that read back exactly.
#pragma once

#include <string>
#include <string_view>

namespace quelvo::analyze {

// A quoted JSON string. Valid UTF-8 passes through unchanged; quotes,
// backslashes and control characters are escaped; every byte that is not
// part of a well-formed UTF-8 sequence becomes U+FFFD, so that the output is
// valid JSON whatever bytes a file name holds.
std::string jsonString(std::string_view bytes);

// The shortest decimal that reads back to the same double, always with a
// decimal point and never localised; "null" for NaN and infinities, which
// JSON cannot carry.
std::string jsonNumber(double value);

// A path that is not valid UTF-8, as text that keeps every byte: each byte
// outside a well-formed sequence as "\xHH" (two lower-case hex digits), each
// backslash doubled, everything else as it is. Reversible: read "\\" as a
// backslash and "\xHH" as the byte HH. Distinct paths give distinct texts,
// where jsonString would turn every stray byte into the same U+FFFD.
std::string escapedPathText(std::string_view bytes);

// Whether every byte belongs to a well-formed UTF-8 sequence.
bool validUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0
// when it does not start with one (overlong forms, surrogates, code points
// above U+10FFFF and cut-off sequences all count as malformed).
std::size_t utf8SequenceLength(std::string_view bytes);

}  // namespace quelvo::analyze
