/*
 * Starts the bus when constructed and stops it when destroyed, before the base removes its
 * directory.
 */
#include "tests/support/session_bus.h"

namespace quelvo::test {

SessionBus::SessionBus() : ScriptedServer(QUELVO_SESSION_BUS_SCRIPT, "quelvo-bus") {
    if (ok()) run("start");
}

SessionBus::~SessionBus() { run("stop"); }

std::string SessionBus::address() const { return "unix:path=" + dir() + "/bus"; }

}  // namespace quelvo::test
