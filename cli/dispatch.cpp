/*
 * Reduces the argument list to one Dispatch value and supplies the texts and file path that go
 * with the modes. The order of the tests in dispatch() is the precedence: the first match returns
 * at once, and whatever else was given is ignored without an error. Nothing here prints or touches
 * the disk; main() acts on the result.
 */
#include "cli/dispatch.h"

#include <algorithm>

namespace quelvo {

Dispatch dispatch(const std::vector<std::string>& args) {
    const auto has = [&](const char* option) { return std::find(args.begin(), args.end(), option) != args.end(); };
    // Asking what the program is never starts anything.
    if (has("--help")) {
        return {Dispatch::Kind::Help, {}};
    }
    if (has("--version")) {
        return {Dispatch::Kind::Version, {}};
    }
    if (std::find(args.begin(), args.end(), "--selftest") != args.end()) {
        return {Dispatch::Kind::SelfTest, {}};
    }
    if (has("--history")) {
        Dispatch d{Dispatch::Kind::History, {}};
        d.json = has("--json");
        return d;
    }
    // Both tests are needed in this order: stepping past end() is undefined, and a last
    // "--snapshot" has no successor to read.
    auto it = std::find(args.begin(), args.end(), "--snapshot");
    if (it != args.end() && std::next(it) != args.end()) {
        return {Dispatch::Kind::Snapshot, *std::next(it)};
    }
    // Includes a trailing "--snapshot" without a directory: no message.
    return {Dispatch::Kind::App, {}};
}

// The snapshot's file name is spelled out here but built from SNAPSHOT_STATE in snapshotPath(), so
// the two must change together.
std::string helpText() {
    return "quelvo shows live the key, tempo and tuning of whatever the computer plays\n"
           "(the sound server's output mix, never a microphone), in a window and a tray item.\n"
           "\n"
           "Usage: quelvo [--selftest | --snapshot DIR | --history [--json] | --help | --version]\n"
           "  (no option)     open the window and the tray item and start listening\n"
           "  --selftest      analyse synthetic music and print one line per check\n"
           "  --snapshot DIR  render the window in a staged state to DIR/quelvo-listening.png\n"
           "  --history       print the recent tracks, newest last (--json: as JSON lines)\n"
           "  --help          print this help and exit\n"
           "  --version       print the version and exit\n";
}

std::string versionText() { return std::string("quelvo ") + QUELVO_VERSION + "\n"; }

std::string snapshotPath(const std::string& dir) { return dir + "/quelvo-" + SNAPSHOT_STATE + ".png"; }

}  // namespace quelvo
