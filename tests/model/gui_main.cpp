// Test main for code that needs a GUI application object but no display.
#include "tests/support/private_settings.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    quelvo::test::usePrivateSettings();
    return RUN_ALL_TESTS();
}
