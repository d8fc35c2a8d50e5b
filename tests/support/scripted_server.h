#pragma once

#include "tests/support/session_env.h"

#include <string>

namespace quelvo::test {

// A private sound server for one test, run by one of the session scripts in
// tests/support (start DIR prints its environment, stop DIR stops it by PID),
// in a fresh directory under /tmp. While it exists, this process's
// environment points every client (and every pactl it runs) at it; the
// previous environment comes back when it is destroyed. A subclass stops its
// server in its own destructor; this one then removes the directory.
class ScriptedServer {
public:
    ScriptedServer(const std::string& script, const std::string& dirPrefix);
    virtual ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& dir() const { return dir_; }

protected:
    // Runs `script COMMAND DIR` with `envPrefix` (assignments) in front; false
    // with the reason in error() when it fails. A start applies the printed
    // environment.
    bool run(const std::string& command, const std::string& envPrefix = "");

private:
    std::string script_;
    std::string dir_;
    std::string error_;
    ScopedEnvironment env_;
};

}  // namespace quelvo::test
