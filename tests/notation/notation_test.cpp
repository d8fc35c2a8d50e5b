/*
 * Pins the exact text that the notation functions give for note names, Camelot codes, key names,
 * tuning labels and tempos. Most tests loop over a table of literals with EXPECT_EQ, so one wrong
 * row is reported and the rest still run. Tonics are pitch classes from 0 for C to 11 for B,
 * paired with a flag that is true for minor. The tests share no state.
 */
#include "notation/notation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace quelvo {
namespace {

using Key = std::optional<std::pair<std::int64_t, bool>>;

TEST(NoteNames, UseMusicSignsAndFixedSpelling) {
    // Exact UTF-8 bytes: U+266F is E2 99 AF, U+266D is E2 99 AD.
    const char* expected[12] = {
        "C", "C\xE2\x99\xAF", "D", "E\xE2\x99\xAD", "E", "F", "F\xE2\x99\xAF",
        "G", "A\xE2\x99\xAD", "A", "B\xE2\x99\xAD", "B",
    };
    for (int pc = 0; pc < 12; ++pc) EXPECT_EQ(NOTE_NAMES[pc], expected[pc]) << "pitch class " << pc;
}

TEST(Camelot, AllTwentyFourKeys) {
    struct Row {
        std::int64_t tonic;
        const char* major;
        const char* minor;
    };
    // The table follows the circle of fifths: seven semitones up adds one to the number, so 0 is
    // 8B, 7 is 9B and 2 is 10B, and after 12B at 4 comes 1B at 11. A relative minor shares its
    // major's number: 9 minor is 8A.
    const Row rows[] = {
        {0, "8B", "5A"},  {1, "3B", "12A"}, {2, "10B", "7A"}, {3, "5B", "2A"},  {4, "12B", "9A"}, {5, "7B", "4A"},
        {6, "2B", "11A"}, {7, "9B", "6A"},  {8, "4B", "1A"},  {9, "11B", "8A"}, {10, "6B", "3A"}, {11, "1B", "10A"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(camelot(r.tonic, false), r.major) << NOTE_NAMES[r.tonic] << " major";
        EXPECT_EQ(camelot(r.tonic, true), r.minor) << NOTE_NAMES[r.tonic] << " minor";
    }
}

TEST(KeyName, NoteNameThenMode) {
    struct Row {
        std::int64_t tonic;
        bool minor;
        const char* name;
    };
    const Row rows[] = {
        {2, false, "D major"},       {6, true, "F\u266F minor"},  {10, true, "B\u266D minor"},
        {1, false, "C\u266F major"}, {3, false, "E\u266D major"}, {8, true, "A\u266D minor"},
        {9, true, "A minor"},        {0, false, "C major"},       {11, true, "B minor"},
    };
    for (const Row& r : rows) EXPECT_EQ(keyName(r.tonic, r.minor), r.name);
}

TEST(TuningLabel, Cases) {
    struct Row {
        std::int64_t cents;
        Key key;
        const char* label;
    };
    // The label stops saying "in tune" between 4 and 5 cents. With a key, the neighbour lies one
    // semitone towards the sign and takes the rest of 100 cents: 17 on tonic 9 gives tonic 10 at
    // 17 - 100 = -83.
    const Key cMajor{{0, false}};
    const Row rows[] = {
        // In tune, with and without a key.
        {0, std::nullopt, "in tune with A=440"},
        {4, cMajor, "in tune with A=440"},
        {-4, std::nullopt, "in tune with A=440"},
        {-4, Key{{6, true}}, "in tune with A=440"},
        // No key: unsigned magnitude and a direction word.
        {5, std::nullopt, "5 cents sharp"},
        {-5, std::nullopt, "5 cents flat"},
        {12, std::nullopt, "12 cents sharp"},
        {-32, std::nullopt, "32 cents flat"},
        // With a key: compared against the neighbour it leans to.
        {-32, Key{{6, true}}, "F\u266Fm \u221232\u00A2  =  Fm +68\u00A2"},
        {17, Key{{9, true}}, "Am +17\u00A2  =  B\u266Dm \u221283\u00A2"},
        {5, cMajor, "C +5\u00A2  =  C\u266F \u221295\u00A2"},
        // Wrap-arounds below C and above B.
        {-5, cMajor, "C \u22125\u00A2  =  B +95\u00A2"},
        {50, Key{{11, true}}, "Bm +50\u00A2  =  Cm \u221250\u00A2"},
        {-50, Key{{0, true}}, "Cm \u221250\u00A2  =  Bm +50\u00A2"},
        {20, Key{{11, false}}, "B +20\u00A2  =  C \u221280\u00A2"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(tuningLabel(r.cents, r.key), r.label)
            << "cents " << r.cents << (r.key ? " with key" : " without key");
    }
}

TEST(TuningLabel, MinusIsTheTypographicSign) {
    // Needs a key as well as a negative offset, since the label without a key carries no sign.
    std::string label = tuningLabel(-20, Key{{9, false}});
    EXPECT_EQ(label.find('-'), std::string::npos) << label;
    EXPECT_NE(label.find("\xE2\x88\x92"), std::string::npos) << label;  // U+2212
}

TEST(BpmString, WholeNumberWithinFiveHundredthsElseOneDecimal) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double bpm;
        const char* text;
    };
    // Distance to the nearest whole number picks the form: 124.04 is 0.04 away and loses its
    // decimal, 124.06 is 0.06 away and becomes 124.1.
    const Row rows[] = {
        {124.0, "124"},    {124.04, "124"}, {123.96, "124"},       {124.06, "124.1"},
        {123.94, "123.9"}, {87.5, "87.5"},  {142.3, "142.3"},      {128.0, "128"},
        {99.2, "99.2"},    {0.0, "0"},      {-0.0, "0"},           {-0.01, "0"},  // rounds to zero: no "-0"
        {432.0, "432"},    {60.2, "60.2"},  {0.5, "0.5"},  // half way: never the whole-number branch
        {inf, "inf"},      {-inf, "-inf"},  {std::nan(""), "nan"},
    };
    for (const Row& r : rows) EXPECT_EQ(bpmString(r.bpm), r.text) << "bpm " << r.bpm;
}

}  // namespace
}  // namespace quelvo
