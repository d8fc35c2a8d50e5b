#pragma once

#include "tests/support/scripted_server.h"

namespace quelvo::test {

// A private D-Bus session bus for one test (tests/support/session-bus.sh).
// While it exists, DBUS_SESSION_BUS_ADDRESS points at it, so every program
// the test starts (a player, playerctl) talks on it.
class SessionBus : public ScriptedServer {
public:
    SessionBus();
    ~SessionBus() override;
    // Its address, as the environment has it.
    std::string address() const;
};

}  // namespace quelvo::test
