/*
 * Checks the helpers that turn file names and numbers into JSON text, using nlohmann::json as an
 * independent reader. The string tests send both hand-picked and random bytes through jsonString
 * and compare what the reader gets back with the input, or with the expected replacement text.
 * escapedPathText is checked by undoing its escapes and by looking for two inputs that share one
 * text. jsonNumber must read back to the same double. The random tests use fixed seeds, so a
 * failure repeats on the next run.
 */
#include "analyze/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace quelvo::analyze {
namespace {

using Json = nlohmann::json;

// Kept as a std::string so that the rows can join it with + to plain literals on either side.
const std::string FFFD = "\uFFFD";

TEST(AnalyzeJson, StringsAreEscapedAndBadBytesReplaced) {
    struct Row {
        std::string in;
        std::string escaped;  // between the quotes
        std::string read;     // what a JSON reader makes of it
    };
    const std::string ESC = "\x1b";
    // Each byte that belongs to no well-formed sequence gets its own U+FFFD, rather than one for a
    // whole broken sequence: E2 99 before "x" gives two, then the "x" itself. Inputs holding a
    // zero byte need the explicit length, because a std::string built from a plain literal stops
    // at the first NUL.
    const Row rows[] = {
        {"song.wav", "song.wav", "song.wav"},
        {"", "", ""},
        {"say \"hi\"\\now", "say \\\"hi\\\"\\\\now", "say \"hi\"\\now"},
        {"a\nb\tc\rd\be\ff", "a\\nb\\tc\\rd\\be\\ff", "a\nb\tc\rd\be\ff"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001f", std::string("\x01\x1f", 2)},
        {std::string("nul\0byte", 8), "nul\\u0000byte", std::string("nul\0byte", 8)},
        {ESC + "[0m", "\\u001b[0m", ESC + "[0m"},
        {"/", "/", "/"},
        {"\x7f", "\x7f", "\x7f"},  // DEL is allowed as is
        // Two-, three- and four-byte characters, and the edges of the ranges.
        {"F\u266F minor \u00e9 \U0001F3B5", "F\u266F minor \u00e9 \U0001F3B5", "F\u266F minor \u00e9 \U0001F3B5"},
        {"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF", "\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
         "\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
        {"a\x80z", "a" + FFFD + "z", "a" + FFFD + "z"},  // stray continuation byte
        {"\xC0\xAF", FFFD + FFFD, FFFD + FFFD},          // overlong "/"
        {"\xE0\x80\xAF", FFFD + FFFD + FFFD, FFFD + FFFD + FFFD},
        {"\xF0\x80\x80\xAF", FFFD + FFFD + FFFD + FFFD, FFFD + FFFD + FFFD + FFFD},
        {"\xED\xA0\x80", FFFD + FFFD + FFFD, FFFD + FFFD + FFFD},                    // surrogate D800
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, FFFD + FFFD + FFFD + FFFD},  // > U+10FFFF
        {"\xF5\xFF\xFE", FFFD + FFFD + FFFD, FFFD + FFFD + FFFD},
        {"x\xE2\x99", "x" + FFFD + FFFD, "x" + FFFD + FFFD},  // cut off at the end
        {"\xE2\x99x", FFFD + FFFD + "x", FFFD + FFFD + "x"},  // cut off before ASCII
        {"\xC3\xA9\xC3\n", "\u00e9" + FFFD + "\\n", "\u00e9" + FFFD + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.escaped);
        const std::string got = jsonString(row.in);
        EXPECT_EQ(got, "\"" + row.escaped + "\"");
        // The parser throws on ill-formed UTF-8 and on raw control characters, so this also fails
        // if jsonString lets either through.
        EXPECT_EQ(Json::parse(got).get<std::string>(), row.read);  // a strict reader agrees
    }
}

// Any bytes at all make valid JSON, and well-formed UTF-8 comes back intact.
TEST(AnalyzeJson, RandomBytesAlwaysGiveValidJson) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> length(0, 24);
    // Mostly bytes near the interesting ranges.
    const unsigned char pool[] = {0x00, 0x09, 0x0a, 0x1f, 0x20, '"',  '\\', 'a',  0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                  0xa0, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    // The bounds are inclusive, hence the - 1; sizeof equals the element count only because the
    // elements are single bytes.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
    int wellFormed = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string s;
        for (int n = length(gen); n > 0; --n) s += static_cast<char>(pool[pick(gen)]);
        const std::string out = jsonString(s);
        Json parsed;
        ASSERT_NO_THROW(parsed = Json::parse(out)) << out;
        bool valid = true;
        // Steps from one sequence to the next, so C2 80 61 advances by 2 and then by 1. A length
        // of 0 means that no well-formed sequence starts at p, and the loop must leave there
        // because p would no longer move. An empty string skips the loop and counts as well
        // formed.
        for (std::size_t p = 0; p < s.size();) {
            const std::size_t len = utf8SequenceLength(std::string_view(s).substr(p));
            if (len == 0) {
                valid = false;
                break;
            }
            p += len;
        }
        if (valid) {
            ++wellFormed;
            EXPECT_EQ(parsed.get<std::string>(), s);
        }
    }
    EXPECT_GT(wellFormed, 100);  // the round trip was really exercised
}

// The escaped form of a path that is not UTF-8 reads back to its bytes, and
// different bytes give different texts.
TEST(AnalyzeJson, EscapedPathsReadBackToTheirBytes) {
    // Reverses the two escapes, a doubled backslash and \xNN. Both characters of a doubled
    // backslash are consumed together, so that an "x" after it stays a plain letter. Reading t[i +
    // 1] at the last character is defined: it yields '\0', and a lone final backslash is copied as
    // it is.
    const auto unescape = [](const std::string& t) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\\' && t[i + 1] == '\\') {
                out += '\\';
                ++i;
            } else if (t[i] == '\\' && t[i + 1] == 'x') {
                // For \xff, the two digits give 255; i then moves by 3 and the loop adds the
                // fourth step.
                out += static_cast<char>(std::stoi(t.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                out += t[i];
            }
        }
        return out;
    };
    std::mt19937 gen(777);
    std::uniform_int_distribution<int> length(1, 16);
    // Backslash, "x" and "a" are included so that an input can itself contain the text \xaa, which
    // must not be confused with an escaped byte AA.
    const unsigned char pool[] = {'a',  '\\', 'x',  '/',  0x80, 0xbf, 0xc3, 0xa9,
                                  0xe2, 0x82, 0xac, 0xed, 0xf0, 0xff, 0x00, '"'};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
    std::map<std::string, std::string> seen;  // text -> bytes
    int invalid = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string s;
        for (int n = length(gen); n > 0; --n) s += static_cast<char>(pool[pick(gen)]);
        if (validUtf8(s)) continue;
        ++invalid;
        const std::string text = escapedPathText(s);
        ASSERT_TRUE(validUtf8(text)) << text;
        EXPECT_EQ(unescape(text), s) << text;
        // emplace keeps the earlier entry when the text is already known. That is fine only if the
        // same bytes were drawn again; different bytes under one text would be a collision.
        const auto [at, fresh] = seen.emplace(text, s);
        EXPECT_TRUE(fresh || at->second == s) << text;
        ASSERT_NO_THROW(Json::parse(jsonString(text)));
    }
    EXPECT_GT(invalid, 1000);
}

TEST(AnalyzeJson, NumbersReadBackExactly) {
    // 1e-7, 1e20 and the smallest denormal are values that general formatting would write with an
    // exponent, which the checks below forbid.
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             124.0,
                             87.5,
                             -31.766653633429282,
                             1e-7,
                             1e20,
                             0.7143719213,
                             440.0 * std::pow(2.0, 15.7 / 1200.0),
                             std::numeric_limits<double>::denorm_min()};
    for (double v : values) {
        const std::string text = jsonNumber(v);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find('.'), std::string::npos);
        EXPECT_EQ(text.find_first_of("eE,"), std::string::npos);
        EXPECT_EQ(Json::parse(text).get<double>(), v);
    }
    EXPECT_EQ(jsonNumber(124.0), "124.0");
    EXPECT_EQ(jsonNumber(0.1), "0.1");
    // JSON has no literal for NaN or the infinities, so null stands in for them.
    EXPECT_EQ(jsonNumber(std::nan("")), "null");
    EXPECT_EQ(jsonNumber(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(jsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace
}  // namespace quelvo::analyze
