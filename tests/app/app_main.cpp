// Test main for the application pieces: a QApplication in the desktop
// sessions that the CTest fixtures started (their environment files are named
// in QUELVO_SESSION_ENV). Only what those sessions define is used: a display
// or bus of the user's own is never reached.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/private_settings.h"
#include "tests/support/session_env.h"

int main(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                             "XDG_SESSION_TYPE", "SWAYSOCK", "PIPEWIRE_REMOTE"}) {
        unsetenv(name);
    }
    const char* files = std::getenv("QUELVO_SESSION_ENV");
    std::string error;
    quelvo::test::applySessionFiles(files != nullptr ? files : "", &error);
    if (!error.empty() || (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)) {
        std::fprintf(stderr, "no test session: %s\n",
                     error.empty() ? "QUELVO_SESSION_ENV names no display" : error.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quelvo::test::usePrivateSettings();
    return RUN_ALL_TESTS();
}
