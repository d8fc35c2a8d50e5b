#pragma once

#include "tests/support/scripted_server.h"

#include <string>

namespace quelvo::test {

// A private PipeWire server for one test (tests/support/pipewire-server.sh):
// pipewire, wireplumber and pipewire-pulse with one null sink, "test_sink",
// as the default.
class PipeWireServer : public ScriptedServer {
public:
    PipeWireServer();
    ~PipeWireServer() override;

    // Starts all of it (again, in the same place); false if it did not come
    // up, with the reason in error().
    bool start();
    bool stop();
    // Stops pipewire-pulse alone by its PID, and starts it again; PipeWire's
    // own sinks stay.
    bool stopPulse();
    bool startPulse();
};

// A null sink made as a node of the current PipeWire server (PIPEWIRE_REMOTE),
// which outlives the pulse server; it stays until destroyed by name.
bool createPipeWireSink(const std::string& name);
bool destroyPipeWireNode(const std::string& name);

}  // namespace quelvo::test
