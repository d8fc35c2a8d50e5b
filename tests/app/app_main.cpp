// Test main for the application pieces: a QApplication on the private X
// display that the CTest fixture started (its number is in RUNDIR/display).
#include "tests/support/private_settings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::ifstream in(QUELVO_X_RUNDIR "/display");
    std::string number;
    if (!(in >> number)) {
        std::fprintf(stderr, "no test display: %s/display is missing\n", QUELVO_X_RUNDIR);
        return 1;
    }
    qputenv("DISPLAY", (":" + number).c_str());
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quelvo::test::usePrivateSettings();
    return RUN_ALL_TESTS();
}
