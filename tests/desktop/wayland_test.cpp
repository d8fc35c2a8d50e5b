// quelvo as a process on a Wayland desktop without X (headless sway, waybar's
// StatusNotifier tray, PipeWire with its pulse server): it starts, its tray
// item registers and exports its menu, and the window comes back from the
// tray without any stray window.
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/sni_probe.h"
#include "tests/support/sway_probe.h"
#include "tests/support/tray_menu.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// One quelvo on the session, stopped by its PID when the test ends.
class OnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // What a Wayland session without Xwayland gives its programs.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        quelvo_.setProcessEnvironment(env);
        quelvo_.start(QStringLiteral(QUELVO_BINARY), {});
        ASSERT_TRUE(quelvo_.waitForStarted(5000));
        pid_ = quelvo_.processId();
        ASSERT_TRUE(test::waitUntil([&] { return windows() == 1; }, 10s)) << log();
        ASSERT_TRUE(test::waitUntil([&] { return (item_ = test::statusNotifierItemOf(pid_)).valid(); }, 10s))
            << "no tray item registered: " << log();
    }

    void TearDown() override {
        quelvo_.kill();
        quelvo_.waitForFinished(5000);
    }

    qsizetype windows() const { return test::swayWindowsOf(pid_).size(); }
    bool running() const { return quelvo_.state() == QProcess::Running; }
    std::string log() { return quelvo_.readAllStandardError().toStdString(); }

    QTemporaryDir config_;
    QProcess quelvo_;
    qint64 pid_ = 0;
    test::StatusNotifierItemRef item_;
};

TEST_F(OnWayland, StartsWithoutDisplayWithItsWindowListening) {
    const QList<test::SwayWindow> shown = test::swayWindowsOf(pid_);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().title, "Quelvo");
    EXPECT_EQ(shown.front().appId, "quelvo");
    EXPECT_EQ(shown.front().width, 340);
    // A fixed-size window: sway floats it instead of tiling it full-screen.
    EXPECT_TRUE(shown.front().floating);
    // Something plays: in silence the capture rests without a stream.
    test::Player player(std::vector<float>(48000 * 20, 0.0f));
    ASSERT_TRUE(player.started());
    EXPECT_TRUE(
        test::waitUntil([] { return test::capturedSources() == std::vector<std::string>{"test_sink.monitor"}; }, 5s));
    EXPECT_TRUE(running()) << log();
}

TEST_F(OnWayland, TrayMenuIsExportedWithItsItems) {
    const QList<test::MenuEntry> menu = test::exportedMenu(item_);
    EXPECT_EQ(test::labels(menu), test::TRAY_MENU_FOLLOWING_TRACKS);
    // Nothing on Wayland can keep a window above the others: no check mark
    // that would lie.
    EXPECT_FALSE(test::entryLabelled(menu, "Keep on top").enabled);
    for (const char* item : {"Show Quelvo", "Precise analysis", "Reset analysis", "Start at login", "Quit Quelvo"}) {
        EXPECT_TRUE(test::entryLabelled(menu, item).enabled) << item;
    }
    EXPECT_EQ(test::entryLabelled(menu, "Precise analysis").toggleType, "checkmark");
    EXPECT_EQ(test::entryLabelled(menu, "Start at login").toggleType, "checkmark");
}

// Ways to bring the window forward from the tray: a primary click, with the
// window shown or closed, and "Show Quelvo" in the menu. Each ends with the
// one window of Quelvo focused, and no other window (a menu popped up as a
// window of its own, say).
struct WayBack {
    const char* name;
    bool closeFirst;
    std::function<bool(const test::StatusNotifierItemRef&)> act;
};

void PrintTo(const WayBack& w, std::ostream* os) { *os << w.name; }

class WindowFromTheTray : public OnWayland, public ::testing::WithParamInterface<WayBack> {};

TEST_P(WindowFromTheTray, ShowsTheOneWindowAndNoOther) {
    const WayBack& way = GetParam();
    if (way.closeFirst) {
        ASSERT_TRUE(test::swayCommandOn(pid_, "kill"));
        ASSERT_TRUE(test::waitUntil([&] { return windows() == 0; }, 5s));
        ASSERT_TRUE(test::swayAnswers()) << "no windows because sway is gone";
        // Closing the window leaves Quelvo listening behind its tray item.
        test::processEventsFor(300ms);
        EXPECT_TRUE(running()) << log();
        EXPECT_TRUE(test::statusNotifierItemOf(pid_).valid());
        test::Player player(std::vector<float>(48000 * 20, 0.0f));
        ASSERT_TRUE(player.started());
        EXPECT_TRUE(test::waitUntil(
            [] { return test::capturedSources() == std::vector<std::string>{"test_sink.monitor"}; }, 5s));
    }
    ASSERT_TRUE(way.act(item_));
    ASSERT_TRUE(test::waitUntil([&] { return windows() >= 1; }, 5s));
    test::processEventsFor(700ms);  // a stray window would show by now
    const QList<test::SwayWindow> shown = test::swayWindowsOf(pid_);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().title, "Quelvo");
    EXPECT_EQ(shown.front().width, 340);
    EXPECT_TRUE(shown.front().focused);
    EXPECT_TRUE(running()) << log();
}

bool primaryClick(const test::StatusNotifierItemRef& item) { return test::activate(item); }

bool showFromMenu(const test::StatusNotifierItemRef& item) {
    const test::MenuEntry show = test::entryLabelled(test::exportedMenu(item), "Show Quelvo");
    return show.id != 0 && test::clickMenuEntry(item, show.id);
}

const WayBack WAYS_BACK[] = {
    {"PrimaryClickWithTheWindowShown", false, primaryClick},
    {"PrimaryClickAfterClosing", true, primaryClick},
    {"ShowQuelvoAfterClosing", true, showFromMenu},
};

INSTANTIATE_TEST_SUITE_P(Ways, WindowFromTheTray, ::testing::ValuesIn(WAYS_BACK),
                         [](const ::testing::TestParamInfo<WayBack>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelvo
