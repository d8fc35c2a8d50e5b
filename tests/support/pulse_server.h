#pragma once

#include "tests/support/command.h"
#include "tests/support/scripted_server.h"

#include <string>
#include <vector>

namespace quelvo::test {

// Standard output of `pactl <args>` split into lines (empty on failure).
std::vector<std::string> pactlLines(const std::string& args);

// Runs `pactl <args>`, its output discarded; whether it succeeded.
bool pactl(const std::string& args);

// Index of the module that made the null sink `name`, or "" when there is none.
std::string moduleOfSink(const std::string& name);

// The name of the source each capture stream on the server records from.
std::vector<std::string> capturedSources();

// The state the server reports for sink `name` ("RUNNING", "IDLE",
// "SUSPENDED"), or "" when there is no such sink.
std::string sinkState(const std::string& name);

// A private PulseAudio server for one test (tests/support/pulse-server.sh).
class PulseServer : public ScriptedServer {
public:
    PulseServer();
    ~PulseServer() override;

    // Starts the server (again, in the same place); false if it did not come
    // up, with the reason in error(). `withSink` false starts it without any
    // sink, as on a machine whose only output device is gone.
    bool start(bool withSink = true);
    // Stops the server by its PID and waits until it is gone.
    bool stop();
    // Freezes and thaws the server, to play one that does not answer.
    bool pause();
    bool resume();

private:
    int pid() const;
};

}  // namespace quelvo::test
