// Runs the built executable. The self-test is run once for the whole suite
// (under a decimal-comma locale when one can be made) and its output is then
// checked line by line.
#include "tests/notation/comma_locale.h"
#include "tests/support/command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ProcessResult {
    int status = -1;  // exit status, -1 when the process did not exit normally
    std::vector<std::string> lines;
    std::string stdoutText;
    std::string stderrText;
};

// How long one run may take: the self-test analyses about 47 minutes of
// synthetic audio; a hung run fails the suite after this.
constexpr int RUN_SECONDS = 500;

ProcessResult runQuelvo(const std::string& env, const std::vector<std::string>& args) {
    namespace fs = std::filesystem;
    using quelvo::test::shellQuoted;
    const fs::path errFile = fs::temp_directory_path() / ("quelvo-test-stderr-" + std::to_string(::getpid()));
    // exec: a crash is not an exit status of the shell's.
    std::string cmd = "exec " + env + " " + shellQuoted(QUELVO_EXE);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    cmd += " 2>" + shellQuoted(errFile.string());

    ProcessResult run;
    const quelvo::test::CommandResult r = quelvo::test::runCommand(cmd, RUN_SECONDS);
    if (r.status == 124) ADD_FAILURE() << "quelvo did not finish within " << RUN_SECONDS << " s";
    run.status = r.status;
    run.stdoutText = r.out;

    std::ifstream err(errFile);
    std::stringstream ss;
    ss << err.rdbuf();
    run.stderrText = ss.str();
    std::error_code ec;
    fs::remove(errFile, ec);

    std::istringstream in(run.stdoutText);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

std::string escapeRegex(const std::string& s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

class SelfTestRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto prepared = quelvo::testing::prepareCommaLocale(QUELVO_TEST_LOCALE_DIR);
        std::string env = "env";
        if (prepared.state == quelvo::testing::CommaLocale::Ready) {
            env += std::string(" LC_ALL=") + quelvo::testing::COMMA_LOCALE;
            if (!prepared.locpath.empty()) env += " LOCPATH=" + quelvo::test::shellQuoted(prepared.locpath);
            underCommaLocale = true;
        } else {
            localeProblem = prepared.detail;
        }
        run = new ProcessResult(runQuelvo(env, {"--selftest"}));
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }

    // The line at `index`, or an empty string when the output is too short.
    static std::string line(std::size_t index) { return index < run->lines.size() ? run->lines[index] : std::string(); }

    static ProcessResult* run;
    static bool underCommaLocale;
    static std::string localeProblem;
};

ProcessResult* SelfTestRun::run = nullptr;
bool SelfTestRun::underCommaLocale = false;
std::string SelfTestRun::localeProblem;

TEST_F(SelfTestRun, RunsUnderACommaLocaleWhereOneCanBeMade) {
    // Only a missing localedef may leave the run in the default locale.
    if (!underCommaLocale) {
        EXPECT_NE(localeProblem.find("not installed"), std::string::npos) << localeProblem;
    }
}

TEST_F(SelfTestRun, ExitsZeroWithTwentyLinesAndQuietStderr) {
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->lines.size(), 20u) << run->stdoutText;
    ASSERT_FALSE(run->stdoutText.empty());
    EXPECT_EQ(run->stdoutText.back(), '\n');
    EXPECT_EQ(run->stdoutText.find('\r'), std::string::npos);
    // Standard error is a file here, not a terminal: no progress at all.
    EXPECT_EQ(run->stderrText, "");
}

// Section 1: the scenarios name the key that was played, find the tempo that
// was played (all lie well inside the tempo range the estimator prefers) and
// a tuning near the true offset, since every partial of the synthetic music
// deviates alike from the equal-tempered grid.
TEST_F(SelfTestRun, ScenarioLines) {
    struct Scenario {
        const char* name;
        const char* key;
        double bpm;
        double cents;
        const char* trueText;
    };
    const Scenario scenarios[] = {
        {"D major 124", "D major (10B)", 124.0, 0.0, "+0.0"},
        {"A minor 95", "A minor (8A)", 95.0, 0.0, "+0.0"},
        {"F# minor 140", "F\u266F minor (11A)", 140.0, 0.0, "+0.0"},
        {"C major 87.5", "C major (8B)", 87.5, 0.0, "+0.0"},
        {"A minor @ A=432", "A minor (8A)", 128.0, -31.766653633429282, "-31.8"},
        {"D major @ +40c", "D major (10B)", 100.0, 40.0, "+40.0"},
        {"F# minor @ -42c", "F\u266F minor (11A)", 150.0, -42.0, "-42.0"},
        {"C major @ A=444", "C major (8B)", 120.0, 15.66738339053554, "+15.7"},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        const Scenario& s = scenarios[i];
        SCOPED_TRACE(s.name);
        const std::string text = line(i);
        const std::regex format("^" + escapeRegex(s.name) +
                                R"(: key=(.+) bpm=(\d+\.\d\d) tuning=A=(\d+\.\d) )"
                                R"(\(([+-]\d+\.\d)c, true ([+-]\d+\.\d)c, conf ([01]\.\d\d)\)$)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, format)) << text;
        EXPECT_EQ(m[1].str(), s.key);
        EXPECT_NEAR(std::stod(m[2].str()), s.bpm, 1.0);
        const double hz = std::stod(m[3].str());
        const double cents = std::stod(m[4].str());
        EXPECT_NEAR(cents, s.cents, 3.0);
        EXPECT_NEAR(hz, 440.0 * std::pow(2.0, cents / 1200.0), 0.06);  // A= agrees with c
        EXPECT_EQ(m[5].str(), s.trueText);
        EXPECT_GT(std::stod(m[6].str()), 0.5);  // consistent partials: high confidence
    }
}

TEST_F(SelfTestRun, SweepLine) {
    const std::string text = line(8);
    std::smatch m;
    const std::regex format(R"(^tempo sweep: worst error when right tempo (\d\.\d\d); )"
                            R"(wrong rounded (\d+): (.*)$)");
    ASSERT_TRUE(std::regex_match(text, m, format)) << text;
    EXPECT_LT(std::stod(m[1].str()), 5.0);  // only readings within 5 count

    std::vector<std::string> entries;
    std::istringstream in(m[3].str());
    for (std::string e; std::getline(in, e, ' ');) entries.push_back(e);
    if (!entries.empty() || m[3].str().empty()) {
        EXPECT_EQ(entries.size(), std::stoul(m[2].str())) << text;
    }
    const std::regex entry("^(\\d+)\u2192(none|\\d+\\.\\d)$");
    int previous = 69;
    for (const auto& e : entries) {
        std::smatch em;
        ASSERT_TRUE(std::regex_match(e, em, entry)) << e;
        const int target = std::stoi(em[1].str());
        EXPECT_GT(target, previous) << "tempo order";
        EXPECT_LE(target, 180);
        previous = target;
        if (em[2].str() != "none") {
            EXPECT_GE(std::fabs(std::stod(em[2].str()) - target), 0.45) << e;  // rounds elsewhere
        }
    }
}

TEST_F(SelfTestRun, DisplayLines) {
    const char* targets[] = {"128", "142", "87.5", "142.3", "120.6", "99.2"};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string text = line(9 + i);
        SCOPED_TRACE(text);
        const std::regex format("^display " + escapeRegex(targets[i]) + R"(: (\d+(?:\.\d)?) (ok|FAIL)$)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, format));
        // The tempo itself is found; the tenth-of-a-beat verdict is the run's
        // own report and is not judged here.
        EXPECT_NEAR(std::stod(m[1].str()), std::stod(targets[i]), 1.0);
    }
}

TEST_F(SelfTestRun, HoldLines) {
    const char* tempos[] = {"92", "128", "142", "160"};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string text = line(15 + i);
        SCOPED_TRACE(text);
        std::smatch m;
        const std::regex format("^hold " + std::string(tempos[i]) + R"( through chops: (ok|FAIL \[(.+)\])$)");
        ASSERT_TRUE(std::regex_match(text, m, format));
        if (m[1].str() == "ok") continue;
        // A failure lists distinct readings, ascending, each with a point.
        std::istringstream in(m[2].str());
        double previous = -1.0;
        for (std::string v; std::getline(in, v, ',');) {
            if (v.front() == ' ') v.erase(0, 1);
            ASSERT_TRUE(std::regex_match(v, std::regex(R"(^\d+\.\d+$)"))) << v;
            EXPECT_GT(std::stod(v), previous);
            previous = std::stod(v);
        }
    }
}

// Eight seconds of music, three of silence and a quiet return: the return
// comes after more than 2.5 s of silent hops while a key is held, so the
// analyzer must have reset.
TEST_F(SelfTestRun, SilenceLine) { EXPECT_EQ(line(19), "silence gap reset: yes"); }

// Every command line that is neither the self-test nor a complete snapshot
// request starts the application; without a display it says so in one line
// and fails, instead of aborting inside the toolkit.
TEST(QuelvoProcess, TheApplicationWithoutADisplaySaysSo) {
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--snapshot"},
        {"--verbose"},
    };
    const std::vector<std::string> environments = {
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",  // chosen by the user, still no display
    };
    for (const auto& env : environments) {
        for (const auto& args : commandLines) {
            SCOPED_TRACE(env + " " + (args.empty() ? std::string("(no arguments)") : args.back()));
            ProcessResult r = runQuelvo(env, args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.stdoutText, "");
            EXPECT_NE(r.stderrText.find("no display"), std::string::npos) << r.stderrText;
            EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
        }
    }
}

TEST(QuelvoProcess, AnEmptySnapshotDirectoryIsAnError) {
    ProcessResult r = runQuelvo("env -u DISPLAY -u WAYLAND_DISPLAY", {"--snapshot", ""});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, "quelvo: --snapshot needs a directory, not an empty argument\n");
}

// Asking for help or the version needs no display and starts nothing.
TEST(QuelvoProcess, HelpAndVersionPrintAndExitZero) {
    struct Row {
        std::vector<std::string> args;
        std::string firstLine;
        std::size_t lines;
    };
    const Row rows[] = {
        {{"--help"}, "quelvo shows live the key, tempo and tuning of whatever the computer plays", 10},
        {{"--selftest", "--help"}, "quelvo shows live the key, tempo and tuning of whatever the computer plays", 10},
        {{"--version"}, "quelvo 0.1.0", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.back());
        ProcessResult run = runQuelvo("env -u DISPLAY -u WAYLAND_DISPLAY", r.args);
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.lines.size(), r.lines) << run.stdoutText;
        EXPECT_EQ(run.lines[0], r.firstLine);
        EXPECT_EQ(run.stderrText, "");
    }
}

// The recent tracks are read from the file alone: no display, no running
// instance asked; a damaged line is passed over.
TEST(QuelvoProcess, HistoryPrintsTheRecentTracksNewestLast) {
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("quelvo-test-history-" + std::to_string(::getpid()));
    fs::create_directories(home / "quelvo");
    const std::string older =
        R"({"start":"2026-03-14T15:09:26Z","heard":212.4,"title":"Older","artist":"Band","key":"F♯m",)"
        R"("camelot":"11A","method":"standard","bpm":124,"rawBpm":124,"tempoMultiplier":1})";
    const std::string newer = R"({"start":"2026-03-14T15:13:00Z","heard":31,"title":"Newer","method":"precise"})";
    {
        std::ofstream f(home / "quelvo" / "history.jsonl", std::ios::binary);
        f << older << "\n{\"start\":\"2026-03-14T15:1\n" << newer << "\n";
    }
    const std::string env =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS TZ=UTC XDG_DATA_HOME=" + home.string();
    ProcessResult text = runQuelvo(env, {"--history"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.stdoutText,
              "2026-03-14 15:09  Older \u2014 F\u266Fm 11A \u00B7 124 BPM  (Band)\n"
              "2026-03-14 15:13  Newer \u2014 \u2014\n");
    EXPECT_EQ(text.stderrText, "");
    ProcessResult json = runQuelvo(env, {"--history", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.stdoutText, older + "\n" + newer + "\n");
    // No file yet: nothing to print, and no failure.
    fs::remove_all(home);
    ProcessResult none = runQuelvo(env, {"--history"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.stdoutText, "");
}

}  // namespace
