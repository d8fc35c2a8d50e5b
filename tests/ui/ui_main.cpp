// main() for the view tests: the same offscreen, two-pixels-per-point setup
// as the snapshot, with the string table installed as the app does.
#include "ui/quelvo_ui.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    quelvo::prepareOffscreenRendering();
    QGuiApplication app(argc, argv);
    quelvo::registerQuelvoTypes();
    quelvo::installQuelvoTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
