// Every test starts from a first run: its own empty settings directory, so
// what one test leaves in the settings (a window kept on top, the precise
// analysis, an autostart entry) cannot change what the next one sees. Append it
// to GoogleTest's listeners in a test main, before RUN_ALL_TESTS().
#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace quelvo::test {

class PrivateSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        dir_ = std::make_unique<QTemporaryDir>();
        // The settings and the autostart entry follow XDG_CONFIG_HOME; the
        // path is set as well for whatever asks QSettings for its default.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->path());
        qputenv("XDG_CONFIG_HOME", dir_->path().toLocal8Bit());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { dir_.reset(); }

    std::unique_ptr<QTemporaryDir> dir_;
};

inline void usePrivateSettings() { ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateSettings); }

}  // namespace quelvo::test
