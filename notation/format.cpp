/*
 * Converts numbers with std::to_chars, which ignores the locale, into a stack buffer and copies
 * out just the characters written. Both fixed-decimal functions share one conversion.
 */
#include "notation/format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quelvo {

namespace {

// Enough for the longest fixed-notation double (309 integer digits) plus a
// generous fraction; callers ask for at most a handful of decimals.
constexpr int MAX_DECIMALS = 60;
// Sign, 309 digits, point and 60 decimals make 371 characters, so fixedDecimal fits.
constexpr std::size_t BUF = 400;

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > MAX_DECIMALS) decimals = MAX_DECIMALS;
    char buf[BUF];
    auto res = std::to_chars(buf, buf + BUF, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return {};
    return std::string(buf, res.ptr);
}

std::string signedFixedDecimal(double value, int decimals) {
    std::string s = fixedDecimal(value, decimals);
    // The sign comes from the text, after rounding: -0.04 at one decimal stays "-0.0".
    if (s.empty() || s.front() != '-') s.insert(s.begin(), '+');
    return s;
}

std::string integerText(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion needs no
    // check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string shortestDecimal(double value) {
    char buf[BUF];
    auto res = std::to_chars(buf, buf + BUF, value, std::chars_format::fixed);
    if (res.ec != std::errc()) return {};
    std::string s(buf, res.ptr);
    // Infinities and NaN have no point either, and must not gain ".0".
    if (std::isfinite(value) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace quelvo
