/*
 * Pins the exact text and JSON that textReport and jsonReport produce for hand-built FileResult
 * values, so no audio is decoded here. Most tests start from fullResult, change or clear one
 * estimate, and compare the output with literal strings or with fields read back through the JSON
 * parser. Text checks look at tab-separated columns and whole lines, while JSON checks look at raw
 * numbers, nulls and whether optional fields are present. The last test switches the process-wide
 * locale and has to put it back, since tests in the same process share it.
 */
#include "analyze/report.h"

#include "tests/notation/comma_locale.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace quelvo::analyze {
namespace {

using Json = nlohmann::json;

// The em dash that stands for a value that never formed. It is a std::string rather than a literal
// so that the expected lines below can be joined with +.
const std::string D = "\u2014";

// F♯ minor (second: A major), 124 BPM, A = 432 Hz.
FileResult fullResult() {
    // The numbers are picked so that expected outputs can be worked out by hand: 960000 frames at
    // 48000 Hz last 20 s, and 440 * 2^(-31.7667/1200) gives 432 Hz. Confidences such as 0.8765
    // have more digits than the text shows (88%), which tells rounded text from raw JSON.
    FileResult r;
    r.sampleRate = 48000.0;
    r.frames = 960000;
    r.final.key = KeyResult{6, true, 9, false, 0.7143719213};
    r.final.bpm = BPMResult{124.0, true, 0.8765};
    r.final.tuningCents = -31.766653633429282;
    r.final.tuningConf = 0.954;
    for (std::size_t i = 0; i < 12; ++i) r.final.chroma[i] = 0.1 * static_cast<double>(i) + 0.05;
    r.final.tonality = 0.4375;
    return r;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. The size is therefore the number
// of report lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(AnalyzeReport, TextLineHasElevenColumnsWithDashesForWhatNeverFormed) {
    FileResult noTempo = fullResult();
    // A missing tempo must blank three columns together (BPM, stability and tempo confidence) so
    // that the tuning columns keep their positions.
    noTempo.final.bpm.reset();
    FileResult onlyTempo;
    onlyTempo.sampleRate = 44100.0;
    onlyTempo.final.bpm = BPMResult{87.5, false, 0.3};
    FileResult nothing;

    struct Row {
        const char* what;
        FileResult result;
        std::string line;
    };
    const Row rows[] = {
        {"everything", fullResult(),
         "a.wav\tF\u266F minor\t11A\talt A major\tkey 71%\t124 BPM\tstable\ttempo 88%"
         "\tA=432.0 Hz\t-31.8 cents\ttuning 95%\n"},
        {"no tempo", noTempo,
         "a.wav\tF\u266F minor\t11A\talt A major\tkey 71%\t" + D + "\t" + D + "\t" + D +
             "\tA=432.0 Hz\t-31.8 cents\ttuning 95%\n"},
        {"tempo alone", onlyTempo,
         "a.wav\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t87.5 BPM\tunstable\ttempo 30%\t" + D + "\t" + D + "\t" +
             D + "\n"},
        {"nothing", nothing,
         "a.wav\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" + D + "\t" +
             D + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(textReport("a.wav", row.result), row.line);
    }
}

// A file name cannot break the one-line-per-file layout or reach the
// terminal as a control sequence.
TEST(AnalyzeReport, TextPathKeepsToOneLine) {
    // The newline, the tab and the escape byte must each become one "?". The tab matters as much
    // as the newline, because a raw one would shift the columns after it.
    const std::string text = textReport("two\nlines\t\x1b[31mred.wav", FileResult{});
    EXPECT_EQ(lines(text).size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("two?lines??[31mred.wav\t", 0), 0u) << text;
}

// Offsets that round to zero print as "+0.0", never "-0.0".
TEST(AnalyzeReport, CentsNearZeroHaveNoNegativeZero) {
    FileResult r = fullResult();
    // -0.04 is the telling case: rounded to one decimal it is zero but keeps its minus sign in
    // ordinary formatting.
    for (double cents : {-0.04, 0.0, -0.0, 0.04}) {
        r.final.tuningCents = cents;
        EXPECT_NE(textReport("a", r).find("\t+0.0 cents\t"), std::string::npos) << cents;
    }
    // The counterpart: -0.06 rounds to -0.1, so the sign must stay once a nonzero digit is left.
    r.final.tuningCents = -0.06;
    EXPECT_NE(textReport("a", r).find("\t-0.1 cents\t"), std::string::npos);
}

TEST(AnalyzeReport, ClockText) {
    struct Row {
        double seconds;
        const char* text;
    };
    // Minutes are not folded into hours (3725 s is 62 * 60 + 5), and trailing zeros of the
    // fraction are dropped. 59.9996 rounds up to 60.000 at three decimals, so rounding has to come
    // before the split into minutes and seconds, or it would print as "0:60".
    const Row rows[] = {
        {0.0, "0:00"},    {5.0, "0:05"},     {2.5, "0:02.5"},   {0.125, "0:00.125"}, {65.0, "1:05"},
        {600.0, "10:00"}, {3725.0, "62:05"}, {59.9996, "1:00"}, {12.34, "0:12.34"},
    };
    for (const auto& row : rows) EXPECT_EQ(clockText(row.seconds), row.text) << row.seconds;
}

TEST(AnalyzeReport, TimelineLinesFollowTheFileLine) {
    FileResult r = fullResult();
    FileResult early = fullResult();
    early.final.bpm.reset();
    r.timeline = {{2.5, early.final}, {5.0, r.final}};
    const auto got = lines(textReport("a.wav", r));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].rfind("  0:02.5\tF\u266F minor\t11A\t", 0), 0u) << got[1];
    EXPECT_NE(got[1].find("\t" + D + "\t"), std::string::npos) << got[1];
    // Cutting at the first tab drops the path on one line and the time on the other. The last
    // point holds the same snapshot as the file, so the remaining columns must match exactly.
    EXPECT_EQ(got[2].substr(got[2].find('\t')), got[0].substr(got[0].find('\t')));
}

TEST(AnalyzeReport, JsonCarriesRawValuesAndTexts) {
    FileResult r = fullResult();
    const std::string text = jsonReport("dir/\"odd\"\\name.wav", r, false);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line
    const Json o = Json::parse(text);
    EXPECT_EQ(o["path"], "dir/\"odd\"\\name.wav");
    EXPECT_EQ(o["sampleRate"], 48000.0);
    EXPECT_EQ(o["seconds"], 20.0);
    EXPECT_EQ(o["key"]["tonic"], 6);
    EXPECT_EQ(o["key"]["minor"], true);
    EXPECT_EQ(o["key"]["altTonic"], 9);
    EXPECT_EQ(o["key"]["altMinor"], false);
    // Compared for equality, not nearness: the number must be written with enough digits to read
    // back as the same double.
    EXPECT_EQ(o["key"]["conf"], 0.7143719213);
    EXPECT_EQ(o["key"]["name"], "F\u266F minor");
    EXPECT_EQ(o["key"]["camelot"], "11A");
    EXPECT_EQ(o["key"]["altName"], "A major");
    EXPECT_EQ(o["key"]["altCamelot"], "11B");
    EXPECT_EQ(o["bpm"]["value"], 124.0);
    EXPECT_EQ(o["bpm"]["stable"], true);
    EXPECT_EQ(o["bpm"]["conf"], 0.8765);
    EXPECT_EQ(o["bpm"]["text"], "124");
    EXPECT_EQ(o["tuning"]["cents"], -31.766653633429282);
    EXPECT_EQ(o["tuning"]["conf"], 0.954);
    // A tolerance is needed here because the frequency is computed from the cents through a power
    // of two, unlike the stored values around it.
    EXPECT_NEAR(o["tuning"]["aHz"].get<double>(), 432.0, 1e-9);
    // -31.77 rounds to -32, written with U+2212 rather than a hyphen. The second half names the
    // same pitch from the semitone below: 100 - 32 = 68 cents above Fm.
    EXPECT_EQ(o["tuning"]["label"], "F\u266Fm \u221232\u00A2  =  Fm +68\u00A2");
    ASSERT_EQ(o["chroma"].size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(o["chroma"][i], r.final.chroma[i]);
    EXPECT_EQ(o["tonality"], 0.4375);
    EXPECT_FALSE(o.contains("timeline"));
}

TEST(AnalyzeReport, JsonNullsAndTimeline) {
    FileResult r;
    r.sampleRate = 44100.0;
    // 4410 / 44100 = 0.1 s, the length expected below.
    r.frames = 4410;
    const Json empty = Json::parse(jsonReport("x", r, true));
    EXPECT_TRUE(empty["key"].is_null());
    EXPECT_TRUE(empty["bpm"].is_null());
    EXPECT_TRUE(empty["tuning"].is_null());
    EXPECT_TRUE(empty["tonality"].is_null());
    EXPECT_EQ(empty["seconds"], 0.1);
    EXPECT_TRUE(empty["timeline"].is_array());  // asked for, shorter than a step
    EXPECT_TRUE(empty["timeline"].empty());

    FileResult withPoints = fullResult();
    ResultSnapshot early;
    early.bpm = BPMResult{120.0, false, 0.2};
    withPoints.timeline = {{0.5, early}, {1.0, withPoints.final}};
    const Json o = Json::parse(jsonReport("x", withPoints, true));
    ASSERT_EQ(o["timeline"].size(), 2u);
    EXPECT_EQ(o["timeline"][0]["time"], 0.5);
    EXPECT_TRUE(o["timeline"][0]["key"].is_null());
    EXPECT_EQ(o["timeline"][0]["bpm"]["value"], 120.0);
    EXPECT_EQ(o["timeline"][1]["key"], o["key"]);
    EXPECT_EQ(o["timeline"][1]["chroma"], o["chroma"]);

    FileResult noRate;  // a file without any audio data
    EXPECT_TRUE(Json::parse(jsonReport("x", noRate, false))["sampleRate"].is_null());
}

TEST(AnalyzeReport, JsonBeatsOnlyWhenTracked) {
    FileResult r = fullResult();
    EXPECT_FALSE(Json::parse(jsonReport("x", r, false)).contains("beats"));
    // An empty list differs from an unset one: tracking that found no beats gives [], no tracking
    // leaves the field out.
    r.beats = std::vector<double>{};
    EXPECT_EQ(Json::parse(jsonReport("x", r, false))["beats"], Json::array());
    r.beats = std::vector<double>{0.0, 0.4838709677419355, 0.9677};
    const Json o = Json::parse(jsonReport("x", r, true));
    ASSERT_EQ(o["beats"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(o["beats"][i].get<double>(), (*r.beats)[i]) << i;  // read back exactly
    }
    EXPECT_TRUE(o["timeline"].is_array());
}

TEST(AnalyzeReport, JsonSegmentsOnlyWhenAskedForEachWithItsEstimates) {
    FileResult r = fullResult();
    EXPECT_FALSE(Json::parse(jsonReport("x", r, false)).contains("segments"));
    ResultSnapshot none;
    // Segments appear although the timeline flag is false; setting the member is what adds them.
    // The second one starts where the first ends and has no estimates.
    r.segments = std::vector<Segment>{{0.0, 31.5, r.final}, {31.5, 50.25, none}};
    const Json o = Json::parse(jsonReport("x", r, false));
    ASSERT_EQ(o["segments"].size(), 2u);
    EXPECT_EQ(o["segments"][0]["start"], 0.0);
    EXPECT_EQ(o["segments"][0]["end"], 31.5);
    EXPECT_EQ(o["segments"][1]["start"], 31.5);
    EXPECT_EQ(o["segments"][1]["end"], 50.25);
    // The same fields as the file's own estimates.
    for (const char* field : {"key", "bpm", "tuning", "tonality", "chroma"}) {
        EXPECT_EQ(o["segments"][0][field], o[field]) << field;
    }
    EXPECT_TRUE(o["segments"][1]["key"].is_null());
    EXPECT_TRUE(o["segments"][1]["bpm"].is_null());
}

// A file read only in part: the same columns plus "partial", and the JSON
// flag; a whole file says partial: false.
TEST(AnalyzeReport, PartialResultsAreMarked) {
    FileResult whole = fullResult();
    FileResult cut = fullResult();
    cut.partial = "decoding failed: flac decoder lost sync";
    const std::string wholeLine = textReport("a.flac", whole);
    // The marker goes in as a twelfth column before the newline, and the reason held in
    // cut.partial stays out of the line.
    EXPECT_EQ(textReport("a.flac", cut), wholeLine.substr(0, wholeLine.size() - 1) + "\tpartial\n");
    EXPECT_EQ(Json::parse(jsonReport("a.flac", whole, false))["partial"], false);
    EXPECT_EQ(Json::parse(jsonReport("a.flac", cut, false))["partial"], true);
}

// Offsets the analyzer never gives (not a number, beyond +-50 cents) print
// as not formed in text and get no label in JSON, instead of "A=nan" or a
// label made from an undefined conversion.
TEST(AnalyzeReport, TuningOffsetsThatAreNoNumberPrintSoundly) {
    struct Row {
        double cents;
        bool text;  // shown in the text columns
    };
    // Text and label are decided separately: 1e300 is finite, so its text columns are not dashed,
    // yet it is far outside the label's range. -50 sits on the boundary and still gets a label.
    const Row rows[] = {
        {std::nan(""), false},
        {std::numeric_limits<double>::infinity(), false},
        {1e300, true},
        {-50.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cents);
        FileResult r = fullResult();
        r.final.tuningCents = row.cents;
        const std::string line = textReport("a.wav", r);
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("\t" + D + "\t" + D + "\t" + D + "\n") != std::string::npos, !row.text) << line;
        const Json o = Json::parse(jsonReport("a.wav", r, false));
        // Written as a negated <= so that NaN, for which every ordering comparison is false,
        // counts as out of range.
        EXPECT_EQ(o["tuning"]["label"].is_null(), !(std::fabs(row.cents) <= 50.0)) << o;
    }
}

// Paths that are not UTF-8 are written escaped and flagged, so that
// different bytes never print alike; valid paths, backslashes included, are
// written as they are.
TEST(AnalyzeReport, JsonPathsKeepEveryByte) {
    struct Row {
        std::string path;
        const char* printed;
        bool escaped;
    };
    // The last path already contains the four characters \xff before a real 0xFF byte. Doubling
    // the backslash in escaped paths keeps the two apart, whereas the valid first path keeps its
    // single backslash.
    const Row rows[] = {
        {"a\\b\xC3\xA9.wav", "a\\b\u00E9.wav", false}, {"bad\xFF.wav", "bad\\xff.wav", true},
        {"bad\xFE.wav", "bad\\xfe.wav", true},         {"bad\xC3.wav", "bad\\xc3.wav", true},
        {"x\\xff\xFF", "x\\\\xff\\xff", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.printed);
        const Json o = Json::parse(jsonReport(row.path, fullResult(), false));
        EXPECT_EQ(o["path"], row.printed);
        // The default lets a valid path either omit the flag or set it to false.
        EXPECT_EQ(o.value("pathEscaped", false), row.escaped);
    }
}

// The process runs under the user's locale; a decimal comma there must not
// reach the numbers.
TEST(AnalyzeReport, DecimalCommaLocaleChangesNothing) {
    const FileResult r = fullResult();
    const std::string textBefore = textReport("a", r);
    const std::string jsonBefore = jsonReport("a", r, false);

    const auto prepared = quelvo::testing::prepareCommaLocale(QUELVO_TEST_LOCALE_DIR);
    if (prepared.state != quelvo::testing::CommaLocale::Ready) {
        GTEST_SKIP() << "no decimal-comma locale: " << prepared.detail;
    }
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const std::locale savedCpp;
    ASSERT_NE(std::setlocale(LC_ALL, quelvo::testing::COMMA_LOCALE), nullptr);
    std::locale::global(std::locale(quelvo::testing::COMMA_LOCALE));
    const std::string textAfter = textReport("a", r);
    const std::string jsonAfter = jsonReport("a", r, false);
    // The C++ locale goes first: installing a named one also sets the C locale, so setlocale must
    // have the last word. Both are restored before the comparisons.
    std::locale::global(savedCpp);
    std::setlocale(LC_ALL, savedC.c_str());

    EXPECT_EQ(textAfter, textBefore);
    EXPECT_EQ(jsonAfter, jsonBefore);
}

}  // namespace
}  // namespace quelvo::analyze
