// main() for the view tests: the same offscreen, two-pixels-per-point setup
// as the snapshot.
#include "tests/support/private_settings.h"

#include "ui/quelvo_ui.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    quelvo::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    quelvo::registerQuelvoTypes();
    ::testing::InitGoogleTest(&argc, argv);
    quelvo::test::usePrivateSettings();
    return RUN_ALL_TESTS();
}
