/*
 * Runs tables of command lines through parseArgs and compares the returned options and error text.
 * An empty error means the line was accepted; for refused lines only a telling part of the message
 * is matched, so the wording around it may change. The tables cover values and defaults, options
 * that depend on one another, and help and version, which need no files. The argument lists hold
 * no program name, and each row is parsed by its own call, so rows do not influence one another.
 */
#include "analyze/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quelvo::analyze {
namespace {

using Args = std::vector<std::string>;

TEST(AnalyzeOptions, AcceptedCommandLines) {
    // The expected result of one accepted line. An empty optional means the option was not given,
    // which differs from any value it could have; jobs is 1 unless the line sets it.
    struct Row {
        Args args;
        Args files;
        bool json;
        std::optional<double> timeline;
        std::optional<double> raw;
        unsigned jobs;
    };
    // The rows cover a value as the next word, after "=", and joined to -j. The two rates near the
    // floor bracket it together with 42.6666 in the rejected table: 12 s at 128/3 Hz is exactly
    // 512 samples, one hop, so 42.6667 is just enough and 42.6666 just too little.
    const Row rows[] = {
        {{"a.wav"}, {"a.wav"}, false, {}, {}, 1},
        {{"a.wav", "--json", "b.flac"}, {"a.wav", "b.flac"}, true, {}, {}, 1},
        {{"--timeline", "2.5", "a.wav"}, {"a.wav"}, false, 2.5, {}, 1},
        {{"--timeline=0.1", "a.wav"}, {"a.wav"}, false, 0.1, {}, 1},
        {{"--timeline", "1e1", "a.wav"}, {"a.wav"}, false, 10.0, {}, 1},
        {{"-j", "4", "a", "b"}, {"a", "b"}, false, {}, {}, 4},
        {{"-j16", "a"}, {"a"}, false, {}, {}, 16},
        {{"--jobs=2", "a"}, {"a"}, false, {}, {}, 2},
        {{"--raw", "44100", "-"}, {"-"}, false, {}, 44100.0, 1},
        {{"--raw=22050.5", "a.wav", "-"}, {"a.wav", "-"}, false, {}, 22050.5, 1},
        // The analyzer's floor is 128/3 Hz = 42.666...: 12 s of 512-sample hops.
        {{"--raw", "42.9", "-"}, {"-"}, false, {}, 42.9, 1},
        {{"--raw", "42.6667", "-"}, {"-"}, false, {}, 42.6667, 1},
        // After "--" everything is a file, even what looks like an option.
        {{"--json", "--", "--json", "-j"}, {"--json", "-j"}, true, {}, {}, 1},
        {{"", "a"}, {"", "a"}, false, {}, {}, 1},  // an empty name is a file that will fail
    };
    for (const auto& row : rows) {
        std::string shown;
        // The brackets keep an empty argument visible in the failure trace, as " []".
        for (const auto& a : row.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ParsedArgs p = parseArgs(row.args);
        // Stops the test at the first refused line, since comparing the options of a failed parse
        // would only bury the message.
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.options.files, row.files);
        EXPECT_EQ(p.options.json, row.json);
        // Exact comparison is right here: the text "0.1" and the literal 0.1 convert to the same
        // double.
        EXPECT_EQ(p.options.timeline, row.timeline);
        EXPECT_EQ(p.options.rawRate, row.raw);
        EXPECT_EQ(p.options.jobs, row.jobs);
        EXPECT_FALSE(p.options.help);
    }
}

// Each refusal names what is wrong, so that the message helps.
TEST(AnalyzeOptions, KeyMethodIsPreciseUnlessStandardIsAsked) {
    // The method names are case-sensitive, so "Precise" is refused. In the last row --key takes
    // a.wav as its value, so the line fails for a bad method and not for a missing file.
    const struct {
        Args args;
        std::optional<KeyMethod> method;  // none: the command line is refused
    } rows[] = {
        {{"a.wav"}, KeyMethod::Precise},
        {{"--key", "standard", "a.wav"}, KeyMethod::Standard},
        {{"--key=precise", "a.wav"}, KeyMethod::Precise},
        {{"a.wav", "--key=standard"}, KeyMethod::Standard},
        {{"--key", "Precise", "a.wav"}, std::nullopt},
        {{"--key", "a.wav"}, std::nullopt},
    };
    for (const auto& row : rows) {
        const ParsedArgs p = parseArgs(row.args);
        // Compares two truth values, so it fails both when a good line is refused and when a bad
        // one is accepted. It also guards the dereference of row.method below.
        ASSERT_EQ(p.error.empty(), row.method.has_value()) << row.args.front() << ": " << p.error;
        if (row.method) {
            EXPECT_EQ(p.options.keyMethod, *row.method) << row.args.front();
        } else {
            EXPECT_NE(p.error.find("precise or standard"), std::string::npos) << p.error;
        }
    }
}

TEST(AnalyzeOptions, TempoMethodIsPreciseUnlessStandardIsAsked) {
    // The fourth row sets both methods in one line, after the file name, to show that --key does
    // not disturb --tempo.
    const struct {
        Args args;
        std::optional<TempoMethod> method;  // none: the command line is refused
    } rows[] = {
        {{"a.wav"}, TempoMethod::Precise},
        {{"--tempo", "standard", "a.wav"}, TempoMethod::Standard},
        {{"--tempo=precise", "a.wav"}, TempoMethod::Precise},
        {{"a.wav", "--tempo=standard", "--key", "standard"}, TempoMethod::Standard},
        {{"--tempo", "fast", "a.wav"}, std::nullopt},
        {{"--tempo", "a.wav"}, std::nullopt},
    };
    for (const auto& row : rows) {
        const ParsedArgs p = parseArgs(row.args);
        ASSERT_EQ(p.error.empty(), row.method.has_value()) << row.args.front() << ": " << p.error;
        if (row.method) {
            EXPECT_EQ(p.options.tempoMethod, *row.method) << row.args.front();
        } else {
            // The option's name is part of the match because --key is refused with the same
            // "precise or standard" words.
            EXPECT_NE(p.error.find("--tempo needs precise or standard"), std::string::npos) << p.error;
        }
    }
}

TEST(AnalyzeOptions, BeatsGoIntoTheJsonOnly) {
    // --beats is accepted before or after --json, so whether the pair is complete can be decided
    // only once the whole line is read. After "--" the same word is a file name and needs no
    // --json.
    const struct {
        Args args;
        bool accepted;
        bool beats;
    } rows[] = {
        {{"--json", "a.wav"}, true, false},           {{"--beats", "--json", "a.wav"}, true, true},
        {{"a.wav", "--json", "--beats"}, true, true}, {{"--beats", "a.wav"}, false, false},
        {{"--", "--beats", "a.wav"}, true, false},  // a file named --beats
    };
    for (const auto& row : rows) {
        const ParsedArgs p = parseArgs(row.args);
        ASSERT_EQ(p.error.empty(), row.accepted) << row.args.front() << ": " << p.error;
        if (row.accepted) {
            EXPECT_EQ(p.options.beats, row.beats) << row.args.front();
        } else {
            EXPECT_NE(p.error.find("--beats"), std::string::npos) << p.error;
        }
    }
}

TEST(AnalyzeOptions, SegmentsGoIntoTheJsonOnly) {
    // The same dependence on --json as for --beats, and the third row shows that both may be asked
    // for together.
    const struct {
        Args args;
        bool accepted;
        bool segments;
    } rows[] = {
        {{"--json", "a.wav"}, true, false},
        {{"--segments", "--json", "a.wav"}, true, true},
        {{"a.wav", "--json", "--beats", "--segments"}, true, true},
        {{"--segments", "a.wav"}, false, false},
        {{"--json", "--", "--segments"}, true, false},  // a file named --segments
    };
    for (const auto& row : rows) {
        const ParsedArgs p = parseArgs(row.args);
        ASSERT_EQ(p.error.empty(), row.accepted) << row.args.front() << ": " << p.error;
        if (row.accepted) {
            EXPECT_EQ(p.options.segments, row.segments) << row.args.front();
        } else {
            EXPECT_NE(p.error.find("--segments"), std::string::npos) << p.error;
        }
    }
}

TEST(AnalyzeOptions, RejectedCommandLines) {
    struct Row {
        Args args;
        const char* says;
    };
    // A word after an option that needs a value is taken as that value even when it starts with
    // "-", so "-1" is judged as a number and not as an unknown option. Numbers must fill the whole
    // word, which rules out "2,5" and "5s", and must fit: 1e999 overflows a double. Control
    // characters appear as "?" in the message, so a newline or an escape sequence in an argument
    // cannot break or colour the terminal's line. "-" and --raw require each other, and "-" may
    // appear once because there is one standard input.
    const Row rows[] = {
        {{}, "no files"},
        {{"--json"}, "no files"},
        {{"--loud", "a"}, "unknown option '--loud'"},
        {{"-x", "a"}, "unknown option '-x'"},
        {{"--json=yes", "a"}, "unknown option '--json=yes'"},
        {{"a", "--timeline"}, "--timeline needs a value"},
        {{"--timeline", "0", "a"}, "positive number of seconds"},
        {{"--timeline", "-1", "a"}, "positive number of seconds"},
        {{"--timeline", "nan", "a"}, "positive number of seconds"},
        {{"--timeline", "inf", "a"}, "positive number of seconds"},
        {{"--timeline", "1e999", "a"}, "positive number of seconds"},
        {{"--timeline", "2,5", "a"}, "positive number of seconds"},
        {{"--timeline", "5s", "a"}, "positive number of seconds"},
        {{"--timeline", "", "a"}, "positive number of seconds"},
        {{"--timeline", "0.05", "a"}, "at least 0.1 seconds"},
        {{"-j", "0", "a"}, "from 1 to 256"},
        {{"-j", "-2", "a"}, "from 1 to 256"},
        {{"-j", "257", "a"}, "from 1 to 256"},
        {{"-j", "1.5", "a"}, "from 1 to 256"},
        {{"-j", "99999999999", "a"}, "from 1 to 256"},
        {{"-jx", "a"}, "from 1 to 256"},
        {{"-j"}, "-j needs a value"},
        {{"--raw", "0", "-"}, "positive sample rate"},
        {{"--raw", "-48000", "-"}, "positive sample rate"},
        {{"--raw", "fast", "-"}, "positive sample rate"},
        {{"--raw", "48000\n", "-"}, "not '48000?'"},
        {{"--loud\x1b[2J", "a"}, "unknown option '--loud?[2J'"},
        {{"--raw", "20", "-"}, "cannot analyse at 20 Hz"},  // below the analyzer's floor
        {{"--raw", "42.6666", "-"}, "from 128/3 Hz (42.666...)"},
        {{"--raw", "1e-300", "-"}, "cannot analyse at 1e-300 Hz"},
        {{"--raw", "4.5e-7", "-"}, "cannot analyse at 4.5e-07 Hz"},
        {{"--raw", "2e6", "-"}, "above the 1000000 Hz"},  // would take huge buffers
        {{"-"}, "needs --raw RATE"},
        {{"--raw", "48000", "a.wav"}, "give '-' among the files"},
        {{"--raw", "48000", "-", "-"}, "only once"},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const auto& a : row.args) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        const ParsedArgs p = parseArgs(row.args);
        // Also fails when the line is wrongly accepted, because no expected text is found in an
        // empty error.
        EXPECT_NE(p.error.find(row.says), std::string::npos) << p.error;
        // One readable line, whatever the number given.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
        // Written out in plain digits, a rate such as 1e-300 would take more than 300 characters
        // and break this limit.
        EXPECT_LT(p.error.size(), 200u) << p.error;
    }
}

// Help wins over everything else, even a line that would otherwise fail.
TEST(AnalyzeOptions, HelpNeedsNoFiles) {
    // The last line would otherwise be refused, since "-" needs --raw. Args is spelled out for
    // each element because the loop's list takes its element type from them.
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"a.wav", "--help"}, Args{"-", "-h"}}) {
        const ParsedArgs p = parseArgs(args);
        EXPECT_EQ(p.error, "") << args.front();
        EXPECT_TRUE(p.options.help) << args.front();
    }
}

// So does asking for the version; only the whole word asks.
TEST(AnalyzeOptions, VersionNeedsNoFiles) {
    // An empty error text means that the line is accepted. "--versions" and "--version=1" show
    // that neither a longer word nor an attached value counts as the option.
    const struct {
        Args args;
        bool version;
        const char* error;
    } rows[] = {
        {{"--version"}, true, ""},
        {{"a.wav", "--version"}, true, ""},
        {{"-", "--version"}, true, ""},
        {{"--", "--version"}, false, ""},  // a file of that name
        {{"--versions"}, false, "unknown option '--versions'"},
        {{"--version=1"}, false, "unknown option '--version=1'"},
    };
    for (const auto& row : rows) {
        const ParsedArgs p = parseArgs(row.args);
        // Checked for refused lines too, so a misspelt option must not set the flag on its way to
        // the error.
        EXPECT_EQ(p.options.version, row.version) << row.args.back();
        // The empty case needs its own comparison: searching for "" succeeds in any string, so the
        // check below would pass whatever the error said.
        if (*row.error == '\0') {
            EXPECT_EQ(p.error, "") << row.args.back();
        } else {
            EXPECT_NE(p.error.find(row.error), std::string::npos) << p.error;
        }
    }
}

}  // namespace
}  // namespace quelvo::analyze
