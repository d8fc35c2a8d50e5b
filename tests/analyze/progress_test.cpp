#include "analyze/progress.h"

#include <gtest/gtest.h>

namespace quelvo::analyze {
namespace {

TEST(AnalyzeProgress, LineShowsEachRunningFile) {
    const std::vector<RunningFile> running = {
        {"a.flac", 37, 12.0}, {"pipe", std::nullopt, 83.9},  // no length known: the time so far
    };
    EXPECT_EQ(progressLine(running, 2, 5, 80), "[2/5]  37% a.flac  1:23 pipe");
    EXPECT_EQ(progressLine({}, 0, 1, 80), "[0/1]");
}

// Never as wide as the terminal (a wrapped line cannot be overwritten), cut
// between characters, and with no control characters from a file name.
TEST(AnalyzeProgress, LineFitsTheTerminal) {
    const std::vector<RunningFile> running = {{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.wav", 5, 0.0}};
    const std::string full = progressLine(running, 0, 1, 200);
    EXPECT_EQ(full, "[0/1]  5% \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.wav");
    // "[0/1]  5% " is 10 columns; 15 columns leave room for 4 more, width 16.
    EXPECT_EQ(progressLine(running, 0, 1, 16), "[0/1]  5% \u00e9\u00e9\u00e9\u00e9\u00e9");
    EXPECT_EQ(progressLine(running, 0, 1, 12), "[0/1]  5% \u00e9");
    EXPECT_EQ(progressLine(running, 0, 1, 1), "");

    const std::vector<RunningFile> sneaky = {{"x\x1b]0;title\x07\r.wav", 1, 0.0}};
    EXPECT_EQ(progressLine(sneaky, 0, 1, 80), "[0/1]  1% x?]0;title??.wav");
}

}  // namespace
}  // namespace quelvo::analyze
