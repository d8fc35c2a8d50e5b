/*
 * Checks number formatting in two process states. In the "C" locale, fixed-decimal output is
 * compared with snprintf over a shared set of sample values, while integer and shortest-decimal
 * text is compared with literal tables, the latter also by parsing the text back. A fixture then
 * switches both the C and the C++ global locale to one with a decimal comma and expects the same
 * point-separated text. Because that state is process-wide, the fixture must restore it, or later
 * snprintf comparisons would see commas.
 */
#include "notation/format.h"
#include "notation/notation.h"
#include "tests/notation/comma_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace quelvo {
namespace {

// Follows the current C locale, so it serves both as the reference and as the probe for a comma.
// The largest sample, 1.5e300 with two decimals, needs 304 characters and fits the buffer.
std::string cPrintf(const char* format, double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

std::vector<double> sampleValues() {
    const double inf = std::numeric_limits<double>::infinity();
    // A table of values, many to a line.
    // clang-format off
    std::vector<double> v = {
        0.0, -0.0, 0.05, 0.15, 0.25, 0.35, 0.45, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375,
        0.005, 0.015, 0.995, 9.995, 99.95, 124.04, 124.05, 124.06, 123.96, 87.5,
        142.3, -31.766653633429282, 15.66738339053554, 432.1, 439.99999, 1e-7,
        -1e-7, 1e15, 1.5e300, 4503599627370497.0, inf, -inf, std::nan(""),
    };
    // clang-format on
    // Plus a spread of magnitudes a self-test line can hold.
    std::mt19937_64 gen(20240601);
    std::uniform_real_distribution<double> d(-500.0, 500.0);
    for (int i = 0; i < 2000; ++i) v.push_back(d(gen));
    // Rounds to multiples of 0.05: 12.37 becomes 247.4, then 247, then 12.35, which one decimal
    // must round by its exact binary value.
    for (int i = 0; i < 200; ++i) v.push_back(std::round(d(gen) * 20.0) / 20.0);  // near ties
    return v;
}

// The process runs in the "C" locale here, so printf is the reference.
TEST(Format, MatchesPrintfInTheCLocale) {
    for (double v : sampleValues()) {
        EXPECT_EQ(fixedDecimal(v, 0), cPrintf("%.0f", v)) << v;
        EXPECT_EQ(fixedDecimal(v, 1), cPrintf("%.1f", v)) << v;
        EXPECT_EQ(fixedDecimal(v, 2), cPrintf("%.2f", v)) << v;
        EXPECT_EQ(signedFixedDecimal(v, 1), cPrintf("%+.1f", v)) << v;
    }
}

TEST(Format, IntegerText) {
    struct Row {
        std::int64_t v;
        const char* text;
    };
    const Row rows[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {180, "180"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const Row& r : rows) EXPECT_EQ(integerText(r.v), r.text);
}

TEST(Format, ShortestDecimalRoundTripsWithAPoint) {
    struct Row {
        double v;
        const char* text;
    };
    const Row rows[] = {
        {0.0, "0.0"},
        {135.5, "135.5"},
        {92.0, "92.0"},
        {127.6, "127.6"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "100000000000000000000.0"},
        {-60.2, "-60.2"},
    };
    for (const Row& r : rows) EXPECT_EQ(shortestDecimal(r.v), r.text);
    for (double v : sampleValues()) {
        // Infinities and NaN have no decimal digits to find a point in, and NaN would not compare
        // equal to itself.
        if (!std::isfinite(v)) continue;
        std::string s = shortestDecimal(v);
        EXPECT_NE(s.find('.'), std::string::npos) << s;
        EXPECT_EQ(s.find('e'), std::string::npos) << s;
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    }
}

// A user locale with a decimal comma must not leak into any printed number.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto prepared = testing::prepareCommaLocale(QUELVO_TEST_LOCALE_DIR);
        if (prepared.state == testing::CommaLocale::NoLocaledef) GTEST_SKIP() << prepared.detail;
        ASSERT_EQ(prepared.state, testing::CommaLocale::Ready) << prepared.detail;
        // Copied into a string because a later setlocale call may overwrite the returned text.
        savedC = std::setlocale(LC_ALL, nullptr);
        savedCpp = std::locale();
        std::locale::global(std::locale(testing::COMMA_LOCALE));
        ASSERT_NE(std::setlocale(LC_ALL, testing::COMMA_LOCALE), nullptr);
        // Proves the locale really is a comma locale, so the checks below bite.
        ASSERT_EQ(cPrintf("%.1f", 87.5), "87,5");
    }
    // Runs even when SetUp skipped or failed; an empty savedC then means no locale was changed.
    // The C locale is restored last because setting a named C++ global locale also sets the C one.
    void TearDown() override {
        if (!savedC.empty()) {
            std::locale::global(savedCpp);
            std::setlocale(LC_ALL, savedC.c_str());
        }
    }
    std::string savedC;
    std::locale savedCpp;
};

TEST_F(CommaLocaleTest, NumbersKeepTheDecimalPoint) {
    EXPECT_EQ(bpmString(87.5), "87.5");
    EXPECT_EQ(bpmString(124.06), "124.1");
    EXPECT_EQ(bpmString(1234567.0), "1234567");  // no digit grouping either
    EXPECT_EQ(fixedDecimal(128.0, 2), "128.00");
    EXPECT_EQ(signedFixedDecimal(-31.5, 1), "-31.5");
    EXPECT_EQ(shortestDecimal(135.5), "135.5");
    EXPECT_EQ(integerText(1234567), "1234567");
    EXPECT_EQ(tuningLabel(1234, std::nullopt), "1234 cents sharp");
}

}  // namespace
}  // namespace quelvo
