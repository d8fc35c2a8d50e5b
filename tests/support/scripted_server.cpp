/*
 * Makes the server's directory, runs the script on it and keeps the reason of a failure, which
 * ok() and error() report. An empty dir_ means there is no directory: run() then refuses and the
 * destructor removes nothing.
 */
#include "tests/support/scripted_server.h"

#include "tests/support/command.h"

#include <cstdlib>
#include <filesystem>

namespace quelvo::test {

ScriptedServer::ScriptedServer(const std::string& script, const std::string& dirPrefix) : script_(script) {
    std::string pattern = "/tmp/" + dirPrefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot create a directory for the server";
        return;
    }
    dir_ = pattern;
}

ScriptedServer::~ScriptedServer() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool ScriptedServer::run(const std::string& command, const std::string& envPrefix) {
    if (dir_.empty()) return false;
    const CommandResult r =
        runCommand(envPrefix + "sh " + shellQuoted(script_) + " " + command + " " + shellQuoted(dir_) + " 2>&1", 30);
    if (r.status != 0) {
        error_ = script_ + " " + command + " failed (" + std::to_string(r.status) + "): " + r.out;
        return false;
    }
    if (command == "start") env_.applyExports(r.out);
    // A success clears an earlier failure, so a server can be started again after one.
    error_.clear();
    return true;
}

}  // namespace quelvo::test
