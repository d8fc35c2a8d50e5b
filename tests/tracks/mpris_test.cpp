// Track following against real players: mpv with its media player interface
// on a private session bus, playing into a private sound server, driven by
// playerctl; the model listening to that server restarts its analysis when,
// and only when, the followed track changes.
#include "model/model.h"
#include "synth/progressions.h"
#include "synth/synth.h"
#include "tests/support/media_player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"
#include "tests/support/session_bus.h"
#include "tracks/track_keeper.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// The keys exactly as the model displays them and as the history stores them.
const QString FS_MINOR_KEY = QStringLiteral("F\u266Fm");
const QString C_MAJOR_KEY = QStringLiteral("C");

// A sound server, a session bus, two pieces in different keys and tempi,
// and the model with its keeper, which counts the restarts it makes.
class Rig {
public:
    // Any failure returns early and leaves ready false, with the later pointers possibly null, so
    // a test must go through REQUIRE_RIG before it touches the model or the keeper.
    Rig() {
        if (!server.ok() || !bus.ok() || !dir.isValid()) {
            return;
        }
        fsMinor = dir.filePath(QStringLiteral("f-sharp-minor.wav"));
        cMajor = dir.filePath(QStringLiteral("c-major.wav"));
        // The pieces differ in key and in tempo, 124 against 96, so the displayed key tells which
        // of them is being heard.
        if (!test::writeWav(fsMinor, synth(124.0, FS_MINOR, 30.0, 48000.0, 0.0)) ||
            !test::writeWav(cMajor, synth(96.0, C_MAJOR, 30.0, 48000.0, 0.0))) {
            return;
        }
        // A connection with its own name, apart from the shared session bus; the destructor closes
        // it by the same name.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("quelvo-test")));
        model = std::make_unique<Model>();
        historyPath = dir.filePath(QStringLiteral("data/quelvo/history.jsonl"));
        keeper = std::make_unique<TrackKeeper>(*model, *connection, HistoryFile(historyPath));
        // Each restart forgets the recorded key and restarts the clock, so that the handler below
        // records the next key shown.
        QObject::connect(keeper.get(), &TrackKeeper::restarted, [this] {
            ++restarts;
            restartedAt.start();
            keyAfterRestart.clear();
        });
        QObject::connect(model.get(), &Model::changed, [this] {
            // The timer is invalid until the first restart, so earlier keys are ignored; the dash
            // means that no key is shown yet, and only the first real key after a restart is kept.
            if (restartedAt.isValid() && keyAfterRestart.isEmpty() &&
                model->display().keyText != QStringLiteral("\u2014")) {
                keyAfterRestart = model->display().keyText;
                keyDelayMs = restartedAt.elapsed();
            }
        });
        // Activated only after both handlers are connected, so that no restart or change goes
        // uncounted.
        model->activate();
        ready = model->capturing() && keeper->watcher().connected();
    }
    ~Rig() {
        // The keeper works on the model and the connection, so it goes first; the bus connection
        // is closed by name once nothing here uses it any more.
        keeper.reset();
        model.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("quelvo-test"));
    }

    // Waits until the key is displayed and returns false if the time runs out first; events keep
    // running meanwhile, so the model can update.
    bool keyIs(const QString& key, std::chrono::milliseconds within) {
        return test::waitUntil([&] { return model->display().keyText == key; }, within);
    }

    // The servers and the folder are declared before what uses them, since members are destroyed
    // in reverse order.
    test::PulseServer server;
    test::SessionBus bus;
    QTemporaryDir dir;
    QString fsMinor, cMajor;
    QString historyPath;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<Model> model;
    std::unique_ptr<TrackKeeper> keeper;
    bool ready = false;
    int restarts = 0;
    QElapsedTimer restartedAt;
    QString keyAfterRestart;  // the first key shown after the last restart
    qint64 keyDelayMs = -1;
};

// A macro and not a function, because ASSERT_TRUE and GTEST_SKIP return from the function they
// stand in and here must leave the test itself. It expands to two statements, so it needs a block
// around it.
#define REQUIRE_RIG(rig)                                             \
    ASSERT_TRUE(rig.ready) << rig.server.error() << rig.bus.error(); \
    if (test::mprisScript().isEmpty()) GTEST_SKIP() << "mpv-mpris is not installed"

TEST(TrackFollowing, TheNextTrackOfAGaplessPlaylistRestartsTheAnalysisOnce) {
    Rig rig;
    REQUIRE_RIG(rig);
    // mpv ends each piece after 7 seconds, so the change comes soon, and gapless playback leaves
    // no silence that could mark the border between the tracks.
    test::MediaPlayer player({rig.fsMinor, rig.cMajor},
                             {QStringLiteral("--gapless-audio=yes"), QStringLiteral("--end=7")});
    ASSERT_TRUE(player.ready()) << player.log();
    ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s)) << rig.model->display().keyText.toStdString();
    EXPECT_EQ(rig.restarts, 0) << "the first track heard is analysed from what was heard";
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts > 0; }, 15s));
    ASSERT_TRUE(rig.keyIs(C_MAJOR_KEY, 5s)) << rig.model->display().keyText.toStdString();
    // The first key after the restart is checked as well as the final one: F♯m showing up briefly
    // would mean that sound from the old track was still being analysed.
    EXPECT_EQ(rig.keyAfterRestart, C_MAJOR_KEY) << "the old track's key came back after the restart";
    // The end of the playlist is no new track.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.keeper->watcher().follower().followed(); }, 20s));
    EXPECT_EQ(rig.restarts, 1);
}

// What a listener does to one track: none of it is another track.
TEST(TrackFollowing, PauseSeekAndResumeRestartNothing) {
    struct Case {
        const char* name;
        // Passed one by one to playerctl; "position 15" jumps to second 15 of the track and
        // "position 3" back to second 3.
        std::vector<const char*> commands;
    };
    const std::vector<Case> cases = {
        {"pause and resume", {"pause", "play"}},
        {"seek forward and back", {"position 15", "position 3"}},
        {"play-pause twice", {"play-pause", "play-pause"}},
        {"volume", {"volume 0.5"}},
    };
    for (const Case& c : cases) {
        Rig rig;  // each case its first track
        REQUIRE_RIG(rig);
        test::MediaPlayer player({rig.fsMinor});
        ASSERT_TRUE(player.ready()) << c.name << ": " << player.log();
        ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s)) << c.name;
        const int before = rig.restarts;
        for (const char* command : c.commands) {
            ASSERT_TRUE(player.control(QString::fromLatin1(command))) << c.name << ": " << command;
            // Gives each command time to reach the player and its signals time to come back before
            // the next one; sent at once, a pause and a play could cancel out unnoticed.
            test::processEventsFor(700ms);
        }
        // That nothing happens cannot be waited for as a condition, so a late restart gets a fixed
        // second to show up.
        test::processEventsFor(1s);
        EXPECT_EQ(rig.restarts, before) << c.name;
        EXPECT_EQ(rig.model->display().keyText, FS_MINOR_KEY) << c.name;
    }
}

TEST(TrackFollowing, ASkipMidTrackRestartsTheAnalysis) {
    Rig rig;
    REQUIRE_RIG(rig);
    test::MediaPlayer player({rig.fsMinor, rig.cMajor});
    ASSERT_TRUE(player.ready()) << player.log();
    ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s));
    test::processEventsFor(3s);  // well into the first track, its key and tempo settled
    ASSERT_TRUE(player.control(QStringLiteral("next")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 1; }, 3s));
    ASSERT_TRUE(rig.keyIs(C_MAJOR_KEY, 5s)) << rig.model->display().keyText.toStdString();
    EXPECT_EQ(rig.keyAfterRestart, C_MAJOR_KEY);
    // Back to the first: another restart.
    ASSERT_TRUE(player.control(QStringLiteral("previous")));
    // Going back counts as a new track, although this piece was heard before; its earlier analysis
    // is not picked up again.
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 2; }, 3s));
    EXPECT_TRUE(rig.keyIs(FS_MINOR_KEY, 5s)) << rig.model->display().keyText.toStdString();
}

TEST(TrackFollowing, ASecondPlayerStartingTakesOverAndItsQuittingHandsBack) {
    Rig rig;
    REQUIRE_RIG(rig);
    test::MediaPlayer first({rig.fsMinor});
    ASSERT_TRUE(first.ready()) << first.log();
    ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s));
    EXPECT_EQ(rig.restarts, 0);
    // Held by pointer so that the test can end this player at a chosen moment while the first one
    // plays on.
    auto second = std::make_unique<test::MediaPlayer>(QStringList{rig.cMajor});
    ASSERT_TRUE(second->ready()) << second->log();
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 1; }, 3s));
    // This refers to the follower's own state, which changes when the second player quits, so the
    // followed track is fetched anew after that.
    const std::optional<Track>& followed = rig.keeper->watcher().follower().followed();
    ASSERT_TRUE(followed);
    // Both players are mpv, so only the bus name tells them apart.
    EXPECT_EQ(QString::fromStdString(followed->player), second->busName());
    // The second one quits mid-track while the first still plays.
    second.reset();
    // The first player never stopped, yet falling back to it is a second restart, because the
    // sound analysed until now was mostly another track's.
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 2; }, 3s));
    ASSERT_TRUE(rig.keeper->watcher().follower().followed());
    EXPECT_EQ(QString::fromStdString(rig.keeper->watcher().follower().followed()->player), first.busName());
    EXPECT_TRUE(rig.keyIs(FS_MINOR_KEY, 6s)) << rig.model->display().keyText.toStdString();
}

TEST(TrackFollowing, TheOnlyPlayerQuittingMidTrackRestartsNothing) {
    Rig rig;
    REQUIRE_RIG(rig);
    test::MediaPlayer player({rig.fsMinor});
    ASSERT_TRUE(player.ready()) << player.log();
    ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s)) << rig.model->display().keyText.toStdString();
    player.quit();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.keeper->watcher().follower().followed(); }, 5s));
    // Leaves time for a restart that might come just after the player has gone.
    test::processEventsFor(500ms);
    EXPECT_EQ(rig.restarts, 0);
    EXPECT_EQ(rig.model->display().keyText, FS_MINOR_KEY) << "the last key is held, as after any silence";
}

// A track that played long enough is remembered with the results it ended
// with, whatever its player called it.
TEST(TrackFollowing, ATrackThatEndsIsRememberedWithItsResults) {
    Rig rig;
    REQUIRE_RIG(rig);
    // Lowered so that a few seconds of playing are enough for an entry.
    rig.keeper->setRememberedSeconds(4.0);
    // Line breaks, control characters and more than 10 KB of letters in one title, sent through a
    // real player.
    const QString title = QStringLiteral("Line one\nline\ttwo \u0001\u001f ") + QString(10 * 1024, QLatin1Char('t'));
    test::MediaPlayer player({rig.fsMinor, rig.cMajor}, {QStringLiteral("--force-media-title=") + title});
    ASSERT_TRUE(player.ready()) << player.log();
    ASSERT_TRUE(test::waitUntil([&] { return rig.keeper->trackText().startsWith(QStringLiteral("Line one")); }, 3s));
    ASSERT_TRUE(rig.keyIs(FS_MINOR_KEY, 8s));
    // The entry holds the results at the moment the track ends, so the skip must wait until the
    // tempo has settled too.
    ASSERT_TRUE(test::waitUntil([&] { return rig.model->display().bpmValue == QStringLiteral("124"); }, 10s))
        << rig.model->display().bpmValue.toStdString();
    // Doubles the tempo but leaves the raw one alone: the entry must hold 124 raw and 248 after
    // the multiplier. It must not count as a new track either.
    rig.model->setTempoMul(2.0);  // the 2x button
    EXPECT_EQ(rig.restarts, 0);
    ASSERT_TRUE(player.control(QStringLiteral("next")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 1; }, 3s));
    // A separate HistoryFile on the same path shows what is really on disk; the entry must be
    // there by the time the restart has been seen.
    const std::vector<HistoryEntry> entries = HistoryFile(rig.historyPath).read();
    ASSERT_EQ(entries.size(), 1u);
    const HistoryEntry& e = entries[0];
    EXPECT_EQ(e.title, title.left(MAX_TEXT));
    EXPECT_EQ(e.player, "mpv");
    EXPECT_EQ(e.key, FS_MINOR_KEY);
    EXPECT_EQ(e.camelot, "11A");
    EXPECT_FALSE(e.precise);
    EXPECT_EQ(e.preciseKey, FS_MINOR_KEY) << "the precise key is kept too";
    ASSERT_TRUE(e.rawBpm && e.bpm);
    EXPECT_EQ(*e.rawBpm, 124.0);
    EXPECT_EQ(*e.bpm, 248.0);
    EXPECT_EQ(e.tempoMultiplier, 2.0);
    EXPECT_TRUE(e.tuningCents && std::abs(*e.tuningCents) < 5.0);
    EXPECT_GE(e.heardSeconds, 4.0);
    // The piece was skipped before its end, so less than its 30 seconds can have been heard.
    EXPECT_LT(e.heardSeconds, 30.0);
    EXPECT_LE(std::abs(e.start.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Turned off, the next track ending leaves no entry.
    rig.keeper->setRemembers(false);
    // Longer than the 4 seconds set above, so the second track would be remembered if the setting
    // were still on.
    test::processEventsFor(5s);
    player.quit();
    ASSERT_TRUE(test::waitUntil([&] { return !rig.keeper->watcher().follower().followed(); }, 5s));
    EXPECT_EQ(HistoryFile(rig.historyPath).read().size(), 1u);
}

// A track that played too briefly is not remembered; one still playing at
// quitting time is.
TEST(TrackFollowing, OnlyTracksThatPlayedLongEnoughAreRemembered) {
    Rig rig;
    REQUIRE_RIG(rig);
    rig.keeper->setRememberedSeconds(3.0);
    test::MediaPlayer player({rig.fsMinor, rig.cMajor});
    ASSERT_TRUE(player.ready()) << player.log();
    // About one second of the first track, well below the limit of 3.
    test::processEventsFor(1s);
    ASSERT_TRUE(player.control(QStringLiteral("next")));
    ASSERT_TRUE(test::waitUntil([&] { return rig.restarts == 1; }, 3s));
    EXPECT_TRUE(HistoryFile(rig.historyPath).read().empty());
    ASSERT_TRUE(rig.keyIs(C_MAJOR_KEY, 8s));
    // Three more seconds after the key has appeared put the second track over the limit.
    test::processEventsFor(3s);
    // Destroying the keeper has to write the entry of the track still playing; the rig's
    // destructor then finds the pointer empty, which does no harm.
    rig.keeper.reset();  // quitting Quelvo mid-track
    const std::vector<HistoryEntry> entries = HistoryFile(rig.historyPath).read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, C_MAJOR_KEY);
    // The file carries no title, so mpv reports its name instead.
    EXPECT_EQ(entries[0].title, "c-major.wav");
}

TEST(TrackFollowing, WithoutASessionBusNothingIsFollowedAndNothingFails) {
    Model model;
    // Nothing listens at this address, so the keeper is given a connection that never opened. The
    // model is declared first because the keeper refers to it and must go before it.
    TrackKeeper keeper(model, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/quelvo-bus"),
                                                            QStringLiteral("quelvo-nobus")));
    EXPECT_FALSE(keeper.watcher().connected());
    EXPECT_FALSE(keeper.watcher().follower().followed());
    EXPECT_TRUE(keeper.trackText().isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("quelvo-nobus"));
}

}  // namespace
}  // namespace quelvo
