// The application's pieces on a real desktop session with a real sound
// server: the window, live listening, the tray menu. CTest runs them on X11
// (Xvfb, openbox, trayer) with a private PulseAudio server of each test's own,
// and the live test also on X11 and on Wayland (sway, waybar) with the
// session's PipeWire server.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "capture/system_audio_tap.h"
#include "model/model.h"
#include "model/settings.h"
#include "tests/app/session_check.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/media_player.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/qt_wait.h"
#include "tests/support/tray_menu.h"
#include "ui/main_window_host.h"
#include "ui/quelvo_ui.h"
#include "ui/tray_item.h"
#include "tracks/track_keeper.h"
#include "ui/view_state.h"
#include "tests/support/show.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDBusConnection>
#include <QTemporaryDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtMath>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace quelvo {
namespace {

using namespace std::chrono_literals;

std::vector<float> fSharpMinor124(double seconds) { return synth(124.0, FS_MINOR, seconds, 48000.0, 0.0); }

std::vector<float> dMajor100(double seconds) { return synth(100.0, D_MAJOR, seconds, 48000.0, 0.0); }

QStringList titlesOf(const QMenu& menu) {
    QStringList titles;
    for (QAction* a : menu.actions()) {
        titles << (a->isSeparator() ? QStringLiteral("|") : a->text());
    }
    return titles;
}

// The application as runApp() builds it, on the test's display, with a
// PulseAudio server of its own unless the session brings its PipeWire.
struct OwnServer {
    std::optional<test::PulseServer> server;
    OwnServer() {
        if (!test::onSessionPipeWire()) {
            server.emplace();
        }
    }
};

struct App {
    OwnServer own;  // first: the model may reach for the server at once
    Model model;
    MainWindowHost window{model};
    TrayItem tray{model, window};

    App() {
        registerQuelvoTypes();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    bool soundOk() const { return !own.server || own.server->ok(); }
    std::string soundError() const { return own.server ? own.server->error() : std::string(); }
};

// A second sink for a test to switch to, gone again (and the first one the
// default again) when the test ends, however it ends: the session's server
// outlives the test.
struct SecondSink {
    std::string name;
    bool made = false;

    explicit SecondSink(std::string sinkName) : name(std::move(sinkName)) {
        if (test::onSessionPipeWire()) {
            test::destroyPipeWireNode(name);  // left by a test that was killed
            made = test::createPipeWireSink(name);
        } else {
            made = test::runCommand("pactl load-module module-null-sink sink_name=" + name + " rate=48000").status == 0;
        }
    }
    ~SecondSink() {
        if (test::onSessionPipeWire()) {
            test::runCommand("pactl set-default-sink test_sink");
            test::destroyPipeWireNode(name);
        }
    }
};

TEST(App, WindowIsFramelessAndListening) {
    App app;
    ASSERT_TRUE(app.soundOk()) << app.soundError();
    ASSERT_TRUE(app.window.show());
    QQuickView* view = app.window.view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return view->isExposed(); }, 5s));
    EXPECT_EQ(view->width(), 340);
    EXPECT_TRUE(view->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(view->minimumSize(), view->maximumSize());  // not resizable by the user
    EXPECT_EQ(view->height(), qCeil(view->rootObject()->height()));
    EXPECT_EQ(app.model.starts(), 1);  // showing the window started listening
    EXPECT_TRUE(test::waitUntil([&] { return app.model.capturing(); }, 5s));
    EXPECT_EQ(app.model.display().statusKind == Model::StatusKind::Error, false);

    // The hint has its room already: the window keeps its height.
    const int before = view->height();
    test::show(app.model, [&](Display& d) { d.showPermissionHint = true; });
    EXPECT_FALSE(test::waitUntil([&] { return view->height() != before; }, 1s)) << view->height() << " from " << before;
    EXPECT_EQ(view->minimumSize(), view->maximumSize());
    test::show(app.model, [&](Display& d) { d.showPermissionHint = false; });
    EXPECT_FALSE(test::waitUntil([&] { return view->height() != before; }, 1s)) << view->height() << " from " << before;
}

TEST(App, TrayMenuHasTheItemsInOrder) {
    App app;
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_TRUE(app.tray.icon()->isVisible());
    // Docked in the session's tray (on X11 an XEmbed window inside trayer),
    // not merely shown as far as Qt knows.
    EXPECT_TRUE(test::waitUntil(test::trayItemShown, 5s));
    EXPECT_EQ(titlesOf(*app.tray.menu()), test::TRAY_MENU);
    EXPECT_TRUE(app.tray.onTopAction()->isCheckable());
    EXPECT_TRUE(app.tray.onTopAction()->isEnabled()) << "X11 keeps windows on top";
    EXPECT_TRUE(app.tray.preciseAnalysisAction()->isCheckable());
    EXPECT_TRUE(app.tray.startAtLoginAction()->isCheckable());
    EXPECT_FALSE(app.tray.startAtLoginAction()->isChecked()) << "off until chosen";
    // An XEmbed tray: a click opens the menu at the icon, as before.
    EXPECT_FALSE(app.tray.clickShowsWindow());
    EXPECT_EQ(app.tray.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(app.tray.icon()->toolTip(), "\u266A \u2014");
    test::show(app.model, [&](Display& d) { d.menuText = "F\u266Fm 11A \u00B7 124"; });
    // The tray shows the model's state from the next turn on.
    EXPECT_TRUE(test::waitUntil([&] { return app.tray.icon()->toolTip() == "F\u266Fm 11A \u00B7 124"; }, 1s))
        << app.tray.icon()->toolTip().toStdString();
}

// With track following, the menu lists the recent tracks from the file,
// newest first; choosing one copies its line, and the file can be cleared
// and the recording turned off.
TEST(App, TrayMenuListsRecentTracksAndCopiesOne) {
    App app;
    QTemporaryDir dir;
    TrackKeeper keeper(app.model, QDBusConnection::sessionBus(), HistoryFile(dir.filePath(QStringLiteral("h.jsonl"))));
    HistoryEntry older, newer;
    older.start = newer.start = QDateTime::currentDateTimeUtc();
    older.title = QStringLiteral("Older & wiser");
    older.key = QStringLiteral("F\u266Fm");
    older.camelot = QStringLiteral("11A");
    older.bpm = 124.0;
    newer.title = QStringLiteral("Newer");
    QString error;
    ASSERT_TRUE(keeper.history().append(older, &error)) << error.toStdString();
    ASSERT_TRUE(keeper.history().append(newer, &error)) << error.toStdString();
    app.tray.followTracks(keeper);

    QStringList expected = test::TRAY_MENU;
    const qsizetype after = expected.indexOf(QStringLiteral("Reset analysis")) + 1;
    for (const char* item : {"Remember tracks", "Clear recent tracks", "Recent tracks"}) {
        expected.insert(after, QString::fromLatin1(item));
    }
    EXPECT_EQ(titlesOf(*app.tray.menu()), expected);
    EXPECT_TRUE(app.tray.rememberTracksAction()->isChecked()) << "on until turned off";

    emit app.tray.recentMenu()->aboutToShow();
    const QList<QAction*> items = app.tray.recentMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Newer \u2014 \u2014"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Older && wiser \u2014 F\u266Fm 11A \u00B7 124 BPM"));
    items[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Older & wiser \u2014 F\u266Fm 11A \u00B7 124 BPM"));

    app.tray.clearRecentAction()->trigger();
    EXPECT_TRUE(keeper.history().read().empty());
    emit app.tray.recentMenu()->aboutToShow();
    ASSERT_EQ(app.tray.recentMenu()->actions().size(), 1);
    EXPECT_FALSE(app.tray.recentMenu()->actions()[0]->isEnabled()) << "only a note that there are none";
    EXPECT_FALSE(app.tray.clearRecentAction()->isEnabled());

    app.tray.rememberTracksAction()->trigger();
    EXPECT_FALSE(keeper.remembers());
    EXPECT_FALSE(TrackKeeper(app.model, QDBusConnection::sessionBus()).remembers()) << "remembered between runs";
}

// The tooltip names the track a player announces, on one line, and drops
// it when the player is gone.
TEST(App, TheTooltipNamesTheTrackPlaying) {
    App app;
    ASSERT_TRUE(app.soundOk()) << app.soundError();
    if (test::mprisScript().isEmpty()) {
        GTEST_SKIP() << "mpv-mpris is not installed";
    }
    QTemporaryDir dir;
    TrackKeeper keeper(app.model, QDBusConnection::sessionBus(), HistoryFile(dir.filePath(QStringLiteral("h.jsonl"))));
    app.tray.followTracks(keeper);
    const QString wav = dir.filePath(QStringLiteral("song.wav"));
    ASSERT_TRUE(test::writeWav(wav, std::vector<float>(48000 * 20, 0.0f)));
    test::MediaPlayer player({wav}, {QStringLiteral("--force-media-title=Song\n  with a break")});
    ASSERT_TRUE(player.ready()) << player.log();
    EXPECT_TRUE(test::waitUntil(
        [&] { return app.tray.icon()->toolTip() == QStringLiteral("\u266A \u2014\nSong with a break"); }, 3s))
        << app.tray.icon()->toolTip().toStdString();
    player.quit();
    EXPECT_TRUE(test::waitUntil([&] { return app.tray.icon()->toolTip() == QStringLiteral("\u266A \u2014"); }, 3s))
        << app.tray.icon()->toolTip().toStdString();
}

TEST(App, KeepOnTopTogglesBothWaysAndStaysInStep) {
    App app;
    ASSERT_TRUE(app.window.show());
    QQuickView* view = app.window.view();
    for (bool expected : {true, false, true, false}) {
        app.tray.onTopAction()->trigger();
        EXPECT_EQ(app.model.onTop(), expected);
        EXPECT_EQ(app.tray.onTopAction()->isChecked(), expected);
        EXPECT_TRUE(test::waitUntil([&] { return view->flags().testFlag(Qt::WindowStaysOnTopHint) == expected; }, 2s));
    }
    // The window's own context menu writes the same field.
    app.model.setOnTop(true);
    EXPECT_TRUE(test::waitUntil([&] { return app.tray.onTopAction()->isChecked(); }, 1s));
}

// The tray's "Precise analysis" and the window's menu item write the same
// field: the check marks follow it whichever was used.
TEST(App, PreciseAnalysisTogglesBothWaysAndStaysInStep) {
    App app;
    ASSERT_FALSE(app.tray.preciseAnalysisAction()->isChecked()) << "off unless chosen";
    for (bool expected : {true, false}) {
        app.tray.preciseAnalysisAction()->trigger();
        EXPECT_EQ(app.model.preciseAnalysis(), expected);
        EXPECT_EQ(app.tray.preciseAnalysisAction()->isChecked(), expected);
        EXPECT_EQ(storedPreciseAnalysis(), expected);
    }
    app.model.setPreciseAnalysis(true);
    EXPECT_TRUE(test::waitUntil([&] { return app.tray.preciseAnalysisAction()->isChecked(); }, 1s));
}

TEST(App, StartAtLoginWritesTheAutostartEntryAndRemovesIt) {
    App app;
    const QString entry = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart/quelvo.desktop";
    app.tray.startAtLoginAction()->trigger();
    EXPECT_TRUE(app.tray.startAtLoginAction()->isChecked());
    EXPECT_TRUE(QFile::exists(entry)) << entry.toStdString();
    app.tray.startAtLoginAction()->trigger();
    EXPECT_FALSE(app.tray.startAtLoginAction()->isChecked());
    EXPECT_FALSE(QFile::exists(entry));
}

// The next start finds the window where the user left it, kept on top if it was.
TEST(App, TheWindowReopensWhereItWasAndKeepOnTopIsRemembered) {
    const QPoint place(213, 157);
    App app;
    ASSERT_TRUE(app.window.show());
    QQuickView* first = app.window.view();
    ASSERT_TRUE(test::waitUntil([&] { return first->isExposed(); }, 5s));
    first->setPosition(place);
    ASSERT_TRUE(test::waitUntil([&] { return first->position() == place; }, 5s)) << first->x() << "," << first->y();
    app.tray.onTopAction()->trigger();
    first->close();
    ASSERT_TRUE(test::waitUntil([&] { return app.window.view() == nullptr; }, 2s));

    // The next start: a new model, window and tray item on the same settings.
    Model model;
    MainWindowHost window{model};
    TrayItem tray{model, window};
    EXPECT_TRUE(model.onTop());
    EXPECT_TRUE(tray.onTopAction()->isChecked());
    ASSERT_TRUE(window.show());
    QQuickView* view = window.view();
    EXPECT_TRUE(test::waitUntil([&] { return view->isExposed(); }, 5s));
    EXPECT_TRUE(view->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(test::waitUntil([&] { return view->position() == place; }, 2s)) << view->x() << "," << view->y();
}

// Written while the window stays open, once a move rests: a session that
// ends with a signal never closes the window.
TEST(App, TheWindowsPlaceIsWrittenOnceAMoveRests) {
    const QPoint place(171, 133);
    App app;
    ASSERT_TRUE(app.window.show());
    QQuickView* view = app.window.view();
    ASSERT_TRUE(test::waitUntil([&] { return view->isExposed(); }, 5s));
    view->setPosition(place);
    EXPECT_TRUE(test::waitUntil([&] { return storedWindowPosition() == place; }, 5s));
    EXPECT_NE(app.window.view(), nullptr);
}

// Capture rests (longer fragments) while the window cannot be seen.
TEST(App, CloseKeepsListeningAndShowBringsTheWindowBack) {
    App app;
    ASSERT_TRUE(app.soundOk()) << app.soundError();
    ASSERT_TRUE(app.window.show());
    ASSERT_TRUE(test::waitUntil([&] { return app.model.capturing(); }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return app.window.view()->isExposed(); }, 5s));
    test::processEventsFor(100ms);
    EXPECT_EQ(app.model.captureFragment(), SystemAudioTap::FRAGMENT);
    app.window.view()->close();
    EXPECT_TRUE(test::waitUntil([&] { return app.window.view() == nullptr; }, 2s));
    EXPECT_TRUE(app.model.capturing());
    EXPECT_EQ(app.model.captureFragment(), SystemAudioTap::RESTING_FRAGMENT);
    test::processEventsFor(300ms);
    app.tray.showAction()->trigger();
    ASSERT_NE(app.window.view(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return app.window.view()->isExposed(); }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return app.model.captureFragment() == SystemAudioTap::FRAGMENT; }, 2s));
    EXPECT_EQ(app.model.starts(), 1);  // capture went on, no restart

    // Minimised, the window's texts rest too, and catch up when it is back.
    auto* shown = app.window.view()->rootObject()->findChild<ViewState*>();
    ASSERT_NE(shown, nullptr);
    app.window.view()->showMinimized();
    EXPECT_TRUE(test::waitUntil([&] { return app.model.captureFragment() == SystemAudioTap::RESTING_FRAGMENT; }, 5s));
    test::show(app.model, [&](Display& d) { d.keyText = QStringLiteral("E\u266Dm"); });
    test::processEventsFor(300ms);
    EXPECT_EQ(shown->keyText(), "\u2014");
    app.tray.showAction()->trigger();
    EXPECT_TRUE(test::waitUntil([&] { return app.model.captureFragment() == SystemAudioTap::FRAGMENT; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return shown->keyText() == "E\u266Dm"; }, 2s)) << shown->keyText().toStdString();
}

// The same on every desktop and sound server the tests run on.
TEST(App, LiveMusicShowsKeyAndTempoAndFollowsTheDefaultSink) {
    App app;
    ASSERT_TRUE(app.soundOk()) << app.soundError();
    ASSERT_TRUE(app.window.show());
    ASSERT_TRUE(test::waitUntil([&] { return app.model.display().status == "Listening"; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return test::widthOnScreen(*app.window.view()) == 340; }, 5s))
        << test::widthOnScreen(*app.window.view());
    {
        test::Player player(fSharpMinor124(40.0));
        ASSERT_TRUE(player.started());
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(test::waitUntil([&] { return app.model.display().keyText == "F\u266Fm"; }, 10s));
        const qint64 keyMs = clock.elapsed();
        ASSERT_TRUE(test::waitUntil([&] { return app.model.display().menuText.endsWith(" \u00B7 124"); }, 20s))
            << app.model.display().bpmValue.toStdString();
        const qint64 bpmMs = clock.elapsed();
        std::printf("live window (%s): first key after %lld ms, tempo 124 after %lld ms\n",
                    qPrintable(test::sessionName()), static_cast<long long>(keyMs), static_cast<long long>(bpmMs));

        // The tray item is there with its menu, as the session's tray has it.
        EXPECT_TRUE(test::waitUntil(test::trayItemShown, 5s));
        EXPECT_EQ(titlesOf(*app.tray.menu()), test::TRAY_MENU);
        if (test::onWayland()) {
            EXPECT_EQ(test::exportedTrayMenu(), test::TRAY_MENU);
        }

        test::processEventsFor(500ms);  // let the bars settle before the pictures
        const QString screen = QStringLiteral(QUELVO_TEST_OUTPUT "/screen-") + test::sessionName() + ".png";
        EXPECT_TRUE(test::screenshot(screen));
        if (!test::onWayland()) {
            const QString shot = QStringLiteral(QUELVO_TEST_OUTPUT "/quelvo-live.png");
            const QString id = QString::number(app.window.view()->winId());
            const std::string import =
                "/usr/bin/import -window " + id.toStdString() + " " + test::shellQuoted(shot.toStdString());
            EXPECT_EQ(test::runCommand(import, 10).status, 0);
        }

        // Reset from the tray clears the texts; the music brings them back.
        app.tray.resetAction()->trigger();
        EXPECT_EQ(app.model.display().keyText, "\u2014");
        EXPECT_EQ(app.model.display().bpmValue, "\u2014");
        EXPECT_TRUE(test::waitUntil([&] { return app.model.display().keyText == "F\u266Fm"; }, 10s));
    }

    // A new default sink: capture moves there, and a different key played
    // into it (and only there) is heard.
    SecondSink other("other");
    ASSERT_TRUE(other.made);
    ASSERT_EQ(test::runCommand("pactl set-default-sink other").status, 0);
    // At least one restart: a server may pass through an intermediate default
    // on the way, which restarts capture once more.
    ASSERT_TRUE(test::waitUntil([&] { return app.model.starts() >= 2; }, 5s)) << app.model.starts() << " starts";
    test::Player onOther(dMajor100(30.0), "other");
    ASSERT_TRUE(onOther.started());
    EXPECT_TRUE(test::waitUntil([&] { return app.model.display().keyText == "D"; }, 15s))
        << app.model.display().keyText.toStdString();
}

TEST(App, QuitFromTheTrayEndsTheEventLoop) {
    App app;
    ASSERT_TRUE(app.window.show());
    QTimer::singleShot(0, app.tray.quitAction(), &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace quelvo
