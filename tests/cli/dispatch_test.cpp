/*
 * Checks how an argument list is turned into one mode with its snapshot directory and JSON flag.
 * The first test passes whole lists, argument 0 included, to dispatch() and compares all three
 * result fields. The others hold the help layout, the exact version text and the way a snapshot
 * path is built. No process is started here.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quelvo {
namespace {

using Kind = Dispatch::Kind;

// Together the rows fix a precedence that does not depend on argument position: help, version,
// self-test, history, snapshot, and the application when nothing else matches.
TEST(Dispatch, CommandLines) {
    struct Row {
        const char* what;
        std::vector<std::string> args;
        Kind kind;
        std::string dir;
    };
    // The word after --snapshot is its directory, yet it is still examined as an option:
    // --snapshot --selftest gives SelfTest, while --snapshot --verbose gives a directory named
    // --verbose. With no word following, the request falls back to App; given twice, the first
    // directory is kept.
    const Row rows[] = {
        {"no arguments", {"quelvo"}, Kind::App, ""},
        {"empty list", {}, Kind::App, ""},
        {"unrelated arguments", {"quelvo", "-v", "selftest", "--verbose"}, Kind::App, ""},
        {"help", {"quelvo", "--help"}, Kind::Help, ""},
        {"version", {"quelvo", "--version"}, Kind::Version, ""},
        {"help wins over everything", {"quelvo", "--selftest", "--version", "--help"}, Kind::Help, ""},
        {"help even as a snapshot's directory", {"quelvo", "--snapshot", "--help"}, Kind::Help, ""},
        {"version wins over the modes", {"quelvo", "--snapshot", "d", "--version", "--selftest"}, Kind::Version, ""},
        {"no short or spelled-out forms", {"quelvo", "-h", "-V", "--Help", "--version=1"}, Kind::App, ""},
        {"self-test", {"quelvo", "--selftest"}, Kind::SelfTest, ""},
        {"self-test among others", {"quelvo", "x", "--selftest", "y"}, Kind::SelfTest, ""},
        {"argument 0 takes part", {"--selftest"}, Kind::SelfTest, ""},
        {"argument 0 as snapshot", {"--snapshot", "/tmp/out"}, Kind::Snapshot, "/tmp/out"},
        {"matching is case-sensitive", {"quelvo", "--SelfTest"}, Kind::App, ""},
        {"whole arguments only", {"quelvo", "--selftest=1", "--snapshot-dir", "d"}, Kind::App, ""},
        {"snapshot with directory", {"quelvo", "--snapshot", "shots"}, Kind::Snapshot, "shots"},
        {"snapshot, dir, then self-test", {"quelvo", "--snapshot", "d", "--selftest"}, Kind::SelfTest, ""},
        {"snapshot directly before self-test", {"quelvo", "--snapshot", "--selftest"}, Kind::SelfTest, ""},
        {"snapshot as last argument", {"quelvo", "--snapshot"}, Kind::App, ""},
        {"snapshot given twice", {"quelvo", "--snapshot", "a", "--snapshot", "b"}, Kind::Snapshot, "a"},
        {"second snapshot lacks a dir", {"quelvo", "--snapshot", "a", "--snapshot"}, Kind::Snapshot, "a"},
        {"directory that looks like an option", {"quelvo", "--snapshot", "--verbose"}, Kind::Snapshot, "--verbose"},
        {"snapshot of snapshot", {"quelvo", "--snapshot", "--snapshot"}, Kind::Snapshot, "--snapshot"},
        {"directory kept verbatim", {"quelvo", "--snapshot", " ./a b/ "}, Kind::Snapshot, " ./a b/ "},
        {"empty directory argument", {"quelvo", "--snapshot", ""}, Kind::Snapshot, ""},
        {"history", {"quelvo", "--history"}, Kind::History, ""},
        {"history as JSON, in either order", {"quelvo", "--json", "--history"}, Kind::History, ""},
        {"history wins over a snapshot", {"quelvo", "--snapshot", "d", "--history"}, Kind::History, ""},
        {"the self-test wins over history", {"quelvo", "--history", "--selftest"}, Kind::SelfTest, ""},
        {"JSON alone is no mode", {"quelvo", "--json"}, Kind::App, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Dispatch d = dispatch(r.args);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.dir, r.dir);
        // The expected flag is worked out from the row's own arguments: --json counts only when
        // history is the chosen mode, so --json alone expects false.
        EXPECT_EQ(d.json, r.kind == Kind::History && std::find(r.args.begin(), r.args.end(), "--json") != r.args.end());
    }
}

TEST(Dispatch, HelpNamesEveryModeOnALineOfItsOwn) {
    const std::string help = helpText();
    for (const char* mode : {"--selftest", "--snapshot DIR", "--history", "--help", "--version"}) {
        SCOPED_TRACE(mode);
        // The newline and two spaces demand that the mode opens an indented line, so a mention
        // inside a sentence does not match.
        const auto at = help.find(std::string("\n  ") + mode + " ");
        ASSERT_NE(at, std::string::npos) << help;
        // Searches on from behind the match: at is the newline, and 3 covers it and the indent.
        // The ASSERT must come first, because npos would make this offset wrap.
        EXPECT_EQ(help.find(mode, at + 3 + std::string(mode).size()), std::string::npos) << "described twice";
    }
    EXPECT_EQ(help.back(), '\n');
}

TEST(Dispatch, VersionIsTheProjectVersion) { EXPECT_EQ(versionText(), "quelvo 0.1.0\n"); }

TEST(Dispatch, SnapshotPathIsPlainConcatenation) {
    struct Row {
        std::string dir;
        std::string path;
    };
    // Separators are not normalised: a trailing slash is doubled, and an empty directory yields a
    // path at the file system root.
    const Row rows[] = {
        {"/tmp/out", "/tmp/out/quelvo-listening.png"},
        {"/tmp/out/", "/tmp/out//quelvo-listening.png"},
        {"rel/dir", "rel/dir/quelvo-listening.png"},
        {".", "./quelvo-listening.png"},
        {"", "/quelvo-listening.png"},
    };
    for (const Row& r : rows) EXPECT_EQ(snapshotPath(r.dir), r.path);
}

}  // namespace
}  // namespace quelvo
