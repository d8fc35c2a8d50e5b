#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quelvo::test {

// Runs a shell command, at most `timeoutSeconds` long, and returns its exit
// status (124 on timeout) and its standard output.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runCommand(const std::string& command, int timeoutSeconds = 10);

// Standard output of `pactl <args>` split into lines (empty on failure).
std::vector<std::string> pactlLines(const std::string& args);

// A private PulseAudio server for one test (tests/support/pulse-server.sh),
// in a fresh directory under /tmp. While it exists, this process's
// environment points every libpulse client (and every pactl it runs) at it;
// the previous environment comes back when it is destroyed.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Starts the server (again, in the same place); false if it did not come
    // up, with the reason in error(). `withSink` false starts it without any
    // sink, as on a machine whose only output device is gone.
    bool start(bool withSink = true);
    // Stops the server by its PID and waits until it is gone.
    bool stop();
    // Freezes and thaws the server, to play one that does not answer.
    bool pause();
    bool resume();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& dir() const { return dir_; }

private:
    int pid() const;

    std::string dir_;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> savedEnv_;  // name, value; absent ones as "\x01"
};

}  // namespace quelvo::test
