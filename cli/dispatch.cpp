#include "cli/dispatch.h"

#include <algorithm>

namespace quelvo {

Dispatch dispatch(const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--selftest") != args.end()) {
        return {Dispatch::Kind::SelfTest, {}};
    }
    auto it = std::find(args.begin(), args.end(), "--snapshot");
    if (it != args.end() && std::next(it) != args.end()) {
        return {Dispatch::Kind::Snapshot, *std::next(it)};
    }
    // Includes a trailing "--snapshot" without a directory: no message.
    return {Dispatch::Kind::App, {}};
}

std::string snapshotPath(const std::string& dir) {
    return dir + "/quelvo-" + SNAPSHOT_STATE + ".png";
}

}  // namespace quelvo
