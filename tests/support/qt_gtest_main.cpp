// main() for test programs whose code needs a Qt event loop on the main thread.
#include "tests/support/private_settings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quelvo::test::usePrivateSettings();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
