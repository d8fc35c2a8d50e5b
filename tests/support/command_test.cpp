// The command runner: its result, and its bound on commands that do not end.
#include "tests/support/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quelvo::test {
namespace {

TEST(RunCommand, GivesTheExitStatusAndTheStandardOutput) {
    struct Case {
        const char* command;
        int status;
        const char* out;
    };
    const Case cases[] = {
        {"echo one; echo two", 0, "one\ntwo\n"},
        {"printf x; exit 3", 3, "x"},
        {"echo to-stderr >&2", 0, ""},
        {"read line; echo \"[$line]\"", 0, "[]\n"},  // standard input is empty
        {"kill -KILL $$", -1, ""},
    };
    for (const Case& c : cases) {
        const CommandResult r = runCommand(c.command, 5);
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.out, c.out) << c.command;
    }
}

// Whether process `pid` has ended within a second; a zombie nobody reaped
// yet counts as ended.
bool gone(int pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool zombie = false;
        while (std::getline(status, line)) zombie = zombie || line.rfind("State:\tZ", 0) == 0;
        if (!status.is_open() || zombie) return true;
        usleep(10000);
    }
    return false;
}

double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RunCommand, AHungCommandEndsAtItsBoundWithWhatItStarted) {
    const std::string pidFile = ::testing::TempDir() + "quelvo-run-command-child";
    CommandResult r;
    const double took =
        secondsOf([&] { r = runCommand("sleep 30 2>/dev/null & echo $! > " + shellQuoted(pidFile) + "; wait", 1); });
    EXPECT_EQ(r.status, 124);
    EXPECT_LT(took, 5.0);
    int child = 0;
    std::ifstream(pidFile) >> child;
    ASSERT_GT(child, 0);
    EXPECT_TRUE(gone(child)) << "the command's own child outlived the timeout";
    kill(child, SIGKILL);
}

// A server a command starts in the background may keep the output open; the
// command's end is what counts.
TEST(RunCommand, EndsWithTheCommandNotWithWhatItLeftRunning) {
    CommandResult r;
    const double took = secondsOf([&] { r = runCommand("sleep 30 2>/dev/null & echo $!", 10); });
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(took, 5.0);
    const int left = std::atoi(r.out.c_str());
    ASSERT_GT(left, 0) << r.out;
    kill(left, SIGKILL);
}

TEST(RunCommand, CallsWhileWaitingUntilTheCommandEnds) {
    int calls = 0;
    EXPECT_EQ(runCommand("sleep 0.3", 5, [&] { ++calls; }).status, 0);
    EXPECT_GE(calls, 5);
}

TEST(ShellQuoted, SurvivesTheShell) {
    for (const std::string s : {"plain", "two words", "it's", "$HOME `x` \"q\" \\", ""}) {
        EXPECT_EQ(runCommand("printf %s " + shellQuoted(s), 5).out, s);
    }
}

}  // namespace
}  // namespace quelvo::test
