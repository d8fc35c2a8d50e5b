/*
 * Drives a private PipeWire server by handing one verb per method to the script behind
 * ScriptedServer, and makes or removes extra sinks with pw-cli. The server starts in the
 * constructor only if the base reports ok(), and stops in the destructor. Creating a sink needs
 * the pulse server running, because success is judged from pactl's list.
 */
#include "tests/support/pipewire_server.h"

#include "tests/support/pulse_server.h"

#include <chrono>
#include <thread>

namespace quelvo::test {

PipeWireServer::PipeWireServer() : ScriptedServer(QUELVO_PIPEWIRE_SCRIPT, "quelvo-pw") {
    if (ok()) start();
}

PipeWireServer::~PipeWireServer() { stop(); }

bool PipeWireServer::start() { return run("start"); }
bool PipeWireServer::stop() { return run("stop"); }
bool PipeWireServer::stopPulse() { return run("stop-pulse"); }
bool PipeWireServer::startPulse() { return run("start-pulse"); }

bool createPipeWireSink(const std::string& name) {
    const std::string props = "{ factory.name=support.null-audio-sink node.name=" + name + " node.description=" + name +
                              " media.class=Audio/Sink object.linger=true audio.rate=48000 audio.channels=2"
                              " audio.position=[FL FR] }";
    if (runCommand("pw-cli create-node adapter " + shellQuoted(props) + " >/dev/null 2>&1", 5).status != 0)
        return false;
    // Usable once the pulse server lists it.
    for (int i = 0; i < 50; ++i) {
        // The tabs on both sides match a whole column, so a sink named "sink" is not found in the
        // row of "test_sink".
        for (const std::string& line : pactlLines("list short sinks"))
            if (line.find("\t" + name + "\t") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool destroyPipeWireNode(const std::string& name) {
    return runCommand("pw-cli destroy " + shellQuoted(name) + " >/dev/null 2>&1", 5).status == 0;
}

}  // namespace quelvo::test
