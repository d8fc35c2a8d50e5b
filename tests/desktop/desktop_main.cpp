// Test main for the desktop tests: a GUI application object without a
// display of its own (the programs under test get the sessions), in the
// environment of the sessions named in QUELVO_SESSION_ENV, if any.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/session_env.h"

int main(int argc, char** argv) {
    const char* files = std::getenv("QUELVO_SESSION_ENV");
    std::string error;
    quelvo::test::applySessionFiles(files != nullptr ? files : "", &error);
    if (!error.empty()) {
        std::fprintf(stderr, "no test session: %s\n", error.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
