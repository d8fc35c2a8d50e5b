// Choice of what the process does, made once from the full argument list.
#pragma once

#include <string>
#include <vector>

namespace quelvo {

struct Dispatch {
    enum class Kind { Help, Version, SelfTest, Snapshot, History, App };
    Kind kind = Kind::App;
    std::string dir;    // the output directory, for Snapshot only, verbatim
    bool json = false;  // for History: "--json" was given too
};

// Matching is exact and case-sensitive on whole arguments, and argument 0
// takes part like any other. "--help" anywhere wins, then "--version", then
// "--selftest", then "--history" (with "--json" anywhere); otherwise the first
// "--snapshot" that has an argument after it takes that argument as the
// directory, even when it looks like an option; anything else is the app.
Dispatch dispatch(const std::vector<std::string>& args);

// What "--help" prints: what quelvo does and its modes, one line each.
std::string helpText();
// What "--version" prints: "quelvo " and the version, one line.
std::string versionText();

// The snapshot's name for the one staged state.
inline constexpr const char* SNAPSHOT_STATE = "listening";

// dir + "/quelvo-listening.png", plain concatenation: the directory is
// neither normalised nor created, so a trailing "/" doubles the separator.
std::string snapshotPath(const std::string& dir);

}  // namespace quelvo
