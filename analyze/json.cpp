/*
 * Turns arbitrary bytes and doubles into text for JSON reports. The string functions walk their
 * input by what utf8SequenceLength returns for the remaining bytes: a positive length is one whole
 * character to step over, while 0 marks a malformed byte that the caller replaces, escapes or
 * rejects. No state is kept between calls.
 */
#include "analyze/json.h"

#include "notation/format.h"

#include <cmath>

namespace quelvo::analyze {

std::size_t utf8SequenceLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t len;
    // Only the second byte's range depends on the lead byte: E0 80 80 fails because 0x80 is below
    // 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
        if (c == 0xED) hi = 0x9F;  // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong below U+10000
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // continuation byte, overlong C0/C1, or F5..FF
    }
    // Must come before b(1), as string_view indexing is unchecked; E2 82 alone needs three bytes
    // and gives 0.
    if (s.size() < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return len;
}

std::string jsonString(std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = utf8SequenceLength(s.substr(i));
        if (len == 0) {
            // Skips a single byte, so a good character after a broken sequence survives: E2 82 41
            // becomes two U+FFFD and then "A".
            out += "\uFFFD";
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        const char c = s[i++];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += HEX[(c >> 4) & 0xF];
                out += HEX[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

bool validUtf8(std::string_view s) {
    // An empty string passes, as the loop never runs.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s.substr(i));
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string escapedPathText(std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s.substr(i));
        if (len == 0) {
            const auto b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
            ++i;
        } else if (s[i] == '\\') {
            // Without the doubling, a name holding the four characters \xff would read the same as
            // one holding the byte FF.
            out += "\\\\";
            ++i;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

std::string jsonNumber(double value) {
    // Tested first, so that shortestDecimal is handed finite values only.
    if (!std::isfinite(value)) return "null";
    return shortestDecimal(value);
}

}  // namespace quelvo::analyze
