// The model against a real, private sound server: starting, failing,
// following the default sink, resetting, and music played into the sink
// showing up as key and tempo texts.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "capture/default_output_listener.h"
#include "capture/system_audio_tap.h"
#include "model/model.h"
#include "tests/support/groove.h"
#include "tests/support/nontonal_sounds.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server_test.h"
#include "tests/support/qt_wait.h"
#include "tests/support/show.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace quelvo {
namespace {

using namespace std::chrono_literals;
using Kind = Model::StatusKind;

std::vector<float> fSharpMinorTrack(double seconds) { return synth(124.0, FS_MINOR, seconds, 48000.0, 0.0); }

// Each test on a private server of its own.
class ModelLifecycle : public test::PulseServerTest {};

TEST_F(ModelLifecycle, ActivateStartsCaptureOnce) {
    Model m;
    m.activate();
    m.activate();
    EXPECT_EQ(m.starts(), 1);
    EXPECT_TRUE(m.capturing());
    EXPECT_EQ(m.display().status, "Listening");
    EXPECT_EQ(m.display().statusKind, Kind::Listening);
    EXPECT_TRUE(m.hasAnalyzer());
    EXPECT_TRUE(m.hasTimer());
    // Silence flows from the idle sink: the polls report it.
    EXPECT_TRUE(test::waitUntil([&] { return m.display().status == "Waiting for audio"; }, 6s))
        << m.display().status.toStdString();
}

// Points libpulse at a server that does not exist, for one test.
struct NoServer {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    NoServer() { qputenv("PULSE_SERVER", "unix:/nonexistent/quelvo-test.sock"); }
    ~NoServer() { qputenv("PULSE_SERVER", saved); }
};

// Warnings of the capture's logging category, while it lives.
struct CaptureLog {
    static inline QStringList lines;
    QtMessageHandler previous;
    CaptureLog() {
        lines.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "quelvo.capture") {
                lines.append(text);
            }
        });
    }
    ~CaptureLog() { qInstallMessageHandler(previous); }
};

TEST_F(ModelLifecycle, AFailedStartShowsNoAudioAccessAndPollsDoNothing) {
    NoServer noServer;
    CaptureLog log;
    Model m;
    m.activate();
    // The reason reaches the log once, with the step and the server's words.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0].toStdString(),
              "capture could not start: Creating the system audio tap failed (6): Connection refused");
    m.start();
    EXPECT_EQ(log.lines.size(), 1) << "the same failure again is not logged again";
    EXPECT_FALSE(m.capturing());
    EXPECT_EQ(m.display().status, "No audio access");
    EXPECT_EQ(m.display().statusKind, Kind::Error);
    EXPECT_TRUE(m.display().showPermissionHint);
    EXPECT_TRUE(m.hasTimer());
    EXPECT_FALSE(m.hasAnalyzer());
    int changes = 0;
    QObject::connect(&m, &Model::changed, [&] { ++changes; });
    test::processEventsFor(500ms);  // three polls' worth
    EXPECT_EQ(changes, 0);
    m.activate();  // not retried
    EXPECT_EQ(m.starts(), 2);
}

// Started before the sound server: no audio access until it comes, then
// capture without a restart of the application.
TEST_F(ModelLifecycle, AStartBeforeTheServerRunsIsRetriedWhenItComes) {
    ASSERT_TRUE(server.stop());
    CaptureLog log;
    Model m;
    m.activate();
    EXPECT_EQ(m.display().status, "No audio access");
    test::processEventsFor(1500ms);  // the listener retries once a second meanwhile
    EXPECT_EQ(m.starts(), 1);
    // The status the restart shows, seen when it comes (the first after "No
    // audio access"): the listener may reconnect while server.start() still
    // blocks this thread, and then a poll that is due by then runs right
    // behind the restart.
    std::optional<Kind> kindAtRestart;
    QObject::connect(&m, &Model::changed, [&] {
        if (m.starts() == 2 && m.capturing() && m.display().statusKind != Kind::Error && !kindAtRestart) {
            kindAtRestart = m.display().statusKind;
        }
    });
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(test::waitUntil([&] { return m.capturing(); }, 5s)) << m.display().status.toStdString();
    EXPECT_EQ(m.starts(), 2);
    EXPECT_EQ(kindAtRestart, Kind::Listening);
    EXPECT_EQ(log.lines.size(), 1) << log.lines.join(" | ").toStdString();
}

TEST_F(ModelLifecycle, ASinkRateTheAnalyzerCannotTakeFailsLikeAnyStart) {
    ASSERT_TRUE(test::pactl("load-module module-null-sink sink_name=slow rate=8"));
    ASSERT_TRUE(test::pactl("set-default-sink slow"));
    Model m;
    m.activate();
    EXPECT_FALSE(m.capturing());
    EXPECT_EQ(m.display().status, "No audio access");
    EXPECT_EQ(m.display().statusKind, Kind::Error);
    EXPECT_FALSE(m.hasAnalyzer());
    // Nothing records behind the failed start.
    test::processEventsFor(300ms);
    EXPECT_TRUE(test::pactlLines("list short source-outputs").empty());
}

TEST_F(ModelLifecycle, ADefaultSinkSwitchRestartsWithANewAnalyzerAndKeepsTheTexts) {
    Model m;
    bool listenerKnowsTheDefault = false;
    QObject::connect(m.findChild<DefaultOutputListener*>(), &DefaultOutputListener::serverConnected,
                     [&] { listenerKnowsTheDefault = true; });
    m.activate();
    ASSERT_TRUE(m.capturing());
    const Analyzer* first = m.currentAnalyzer();
    test::show(m, [](Display& d) {
        d.keyText = "held";
        d.bpmValue = "123";
    });
    // A switch before the listener has read the current default is no change to it.
    ASSERT_TRUE(test::waitUntil([&] { return listenerKnowsTheDefault; }, 5s));
    ASSERT_TRUE(test::pactl("load-module module-null-sink sink_name=other rate=44100"));
    ASSERT_TRUE(test::pactl("set-default-sink other"));
    bool sawListeningAfterRestart = false;
    QObject::connect(&m, &Model::changed, [&] {
        if (m.starts() == 2 && m.display().status == "Listening" && m.display().statusKind == Kind::Listening) {
            sawListeningAfterRestart = true;
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return m.starts() == 2; }, 5s));
    EXPECT_TRUE(m.capturing());
    EXPECT_NE(m.currentAnalyzer(), first);
    EXPECT_TRUE(sawListeningAfterRestart);
    EXPECT_EQ(m.display().keyText, "held");
    EXPECT_EQ(m.display().bpmValue, "123");
}

TEST_F(ModelLifecycle, MusicShowsUpAndResetClearsItUntilItComesBack) {
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    test::Player player(fSharpMinorTrack(40.0));
    ASSERT_TRUE(player.started());

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 10s))
        << m.display().keyText.toStdString();
    const qint64 keyMs = clock.elapsed();
    ASSERT_TRUE(test::waitUntil([&] { return m.display().bpmValue != "\u2014"; }, 15s));
    const qint64 bpmMs = clock.elapsed();
    EXPECT_TRUE(test::waitUntil([&] { return m.display().menuText.endsWith(" \u00B7 124"); }, 10s))
        << m.display().bpmValue.toStdString();
    std::printf("first key after %lld ms, first tempo after %lld ms\n", static_cast<long long>(keyMs),
                static_cast<long long>(bpmMs));
    EXPECT_EQ(m.display().camelotText, "11A");
    EXPECT_EQ(m.display().status, "Listening");
    EXPECT_FALSE(m.display().showPermissionHint);

    // The beats come at the tempo's period, each a second or so after it
    // sounded (the tracker's decision time). Collects for 4 s.
    std::vector<double> beats;
    (void)test::waitUntil(
        [&] {
            if (m.beat() && (beats.empty() || m.beat()->at != beats.back())) {
                beats.push_back(m.beat()->at);
                EXPECT_GE(m.beat()->heardUntil - m.beat()->at, 0.0);
                EXPECT_LE(m.beat()->heardUntil - m.beat()->at, 2.0);
            }
            return false;
        },
        4s);
    ASSERT_GE(beats.size(), 5u);
    for (std::size_t i = 1; i < beats.size(); ++i) {
        EXPECT_NEAR(beats[i] - beats[i - 1], 60.0 / 124.0, 0.03) << "beat " << i;
    }

    m.setTempoMul(2.0);
    m.reset();
    EXPECT_FALSE(m.beat().has_value());
    EXPECT_EQ(m.display().keyText, "\u2014");
    EXPECT_EQ(m.display().bpmValue, "\u2014");
    EXPECT_EQ(m.tempoMul(), 1.0);
    EXPECT_EQ(m.display().status, "Listening");
    // Estimates come back from the reset analyzer while the music goes on.
    EXPECT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 10s));
}

// One switch hands both the key and the tempo shown to the precise
// estimators and back, at once and on the same capture: both kinds ran from
// the start, so each re-reports what it has gathered. On the groove the
// tempos differ by an octave and the keys by their second choice; an
// estimator started only at the switch would need seconds for a first value.
TEST_F(ModelLifecycle, PreciseAnalysisSwitchesKeyAndTempoAtOnceOnTheSameCapture) {
    Model m;
    ASSERT_FALSE(m.preciseAnalysis());
    m.activate();
    ASSERT_TRUE(m.capturing());
    const Analyzer* analyzer = m.currentAnalyzer();
    auto* timer = m.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    int polls = 0;
    QObject::connect(timer, &QTimer::timeout, &m, [&] { ++polls; });
    test::Player player(test::groove(200.0, 60.0, 48000.0));
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(test::waitUntil([&] { return m.display().bpmValue == "100" && m.display().keyText == "A"; }, 20s))
        << m.display().bpmValue.toStdString() << " " << m.display().keyText.toStdString();
    const QString standardAlt = m.display().altText;
    test::processEventsFor(1s);
    ASSERT_EQ(m.display().bpmValue, "100") << "the standard tempo settled";
    ASSERT_EQ(m.display().altText, standardAlt) << "the standard key settled";

    struct Step {
        bool precise;
        const char* bpm;
    };
    for (const Step step : {Step{true, "200"}, Step{false, "100"}, Step{true, "200"}}) {
        const QString altBefore = m.display().altText;
        polls = 0;
        m.setPreciseAnalysis(step.precise);
        // The switch reaches the analysis queue right away; a poll that runs
        // before the queue has taken it still shows the old results, so the
        // next one must show the new.
        ASSERT_TRUE(
            test::waitUntil([&] { return m.display().bpmValue == step.bpm && m.display().altText != altBefore; }, 2s))
            << step.precise << ": " << m.display().bpmValue.toStdString() << " " << m.display().altText.toStdString();
        EXPECT_LE(polls, 2) << step.precise;
        EXPECT_EQ(m.display().keyText, "A") << step.precise;
        if (!step.precise) {
            EXPECT_EQ(m.display().altText, standardAlt);
        }
        EXPECT_EQ(m.starts(), 1) << "capture was not restarted";
        EXPECT_EQ(m.currentAnalyzer(), analyzer);
        EXPECT_TRUE(m.capturing());
        EXPECT_EQ(m.display().status, "Listening");
    }
}

// With the precise key on, a voice after music takes the key away (back to
// the dash) within a few seconds, and music after the voice brings it back
// about as fast as the first key came.
TEST_F(ModelLifecycle, PreciseKeyGivesWayToAVoiceAndComesBackWithTheMusic) {
    Model m;
    m.setPreciseAnalysis(true);
    m.activate();
    ASSERT_TRUE(m.capturing());
    std::vector<float> track = fSharpMinorTrack(15.0);
    const auto voice = test::speechLike(15.0, 48000.0, 3);
    track.insert(track.end(), voice.begin(), voice.end());
    const auto again = fSharpMinorTrack(15.0);
    track.insert(track.end(), again.begin(), again.end());
    test::Player player(track);
    ASSERT_TRUE(player.started());

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 10s))
        << m.display().keyText.toStdString();
    const qint64 firstMs = clock.elapsed();
    ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "\u2014"; }, 25s))
        << m.display().keyText.toStdString();
    const qint64 goneMs = clock.elapsed();
    EXPECT_EQ(m.display().altText, "");
    EXPECT_TRUE(m.display().scale.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 20s))
        << m.display().keyText.toStdString();
    const qint64 backMs = clock.elapsed();
    std::printf("first key after %lld ms; gone %lld ms after the voice began; back %lld ms after the music\n",
                static_cast<long long>(firstMs), static_cast<long long>(goneMs - 15000),
                static_cast<long long>(backMs - 30000));
    // The voice begins 15 s into the track and the music again at 30 s; the
    // player's start, the sink and the poll add a little to each (some 4 s
    // measured for the way out, the tonality of the last seconds falling).
    EXPECT_GE(goneMs, 15000);
    EXPECT_LE(goneMs - 15000, 6000);
    EXPECT_GE(backMs, 30000);
    EXPECT_LE(backMs - 30000, firstMs + 2000);
}

// A poll applies the newest results the analysis queue has published. A
// reset must not let results published before it bring the forgotten key
// back.
TEST_F(ModelLifecycle, AResetRightAfterAPollKeepsTheOldKeyOut) {
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    {
        test::Player player(fSharpMinorTrack(20.0));
        ASSERT_TRUE(player.started());
        ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 10s))
            << m.display().keyText.toStdString();
    }
    // Silence from now on: the analyzer keeps its key, and after a reset it
    // has none to give.
    auto* timer = m.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    bool resetDone = false;
    // Connected after the model's own poll, so this runs right after a poll
    // has asked for results and before they arrive.
    QObject::connect(timer, &QTimer::timeout, &m, [&] {
        if (!resetDone) {
            resetDone = true;
            m.reset();
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return resetDone; }, 2s));
    test::processEventsFor(600ms);  // four polls
    EXPECT_FALSE(m.lastKey().has_value());
    EXPECT_EQ(m.display().keyText, "\u2014");
    EXPECT_EQ(m.display().menuText, "\u266A \u2014");
}

// Fewer wakeups while nobody watches the bars or nothing is heard, and the
// same texts: the analysis goes on, just on longer fragments.
TEST_F(ModelLifecycle, CaptureRestsWhileUnwatchedOrQuietAndTheMusicStillComesThrough) {
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    EXPECT_EQ(m.captureFragment(), SystemAudioTap::FRAGMENT);
    {
        test::Player player(fSharpMinorTrack(40.0));
        ASSERT_TRUE(player.started());
        ASSERT_TRUE(test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 10s))
            << m.display().keyText.toStdString();
        EXPECT_EQ(m.captureFragment(), SystemAudioTap::FRAGMENT);

        m.setWatched(false);
        EXPECT_EQ(m.captureFragment(), SystemAudioTap::RESTING_FRAGMENT);
        EXPECT_TRUE(test::waitUntil([&] { return m.display().menuText.endsWith(" \u00B7 124"); }, 20s))
            << m.display().bpmValue.toStdString();
        test::processEventsFor(1s);
        EXPECT_EQ(m.display().keyText, "F\u266Fm");
        EXPECT_EQ(m.display().status, "Listening");

        m.setWatched(true);
        EXPECT_EQ(m.captureFragment(), SystemAudioTap::FRAGMENT);
    }
    // Quiet: "Paused" shows first, then capture rests.
    ASSERT_TRUE(test::waitUntil([&] { return m.captureFragment() == SystemAudioTap::RESTING_FRAGMENT; }, 6s));
    EXPECT_EQ(m.display().status, "Paused");
    EXPECT_EQ(m.display().keyText, "F\u266Fm");

    // New music: capture is brisk again and the music is heard.
    test::Player next(synth(100.0, D_MAJOR, 30.0, 48000.0, 0.0));
    ASSERT_TRUE(next.started());
    EXPECT_TRUE(test::waitUntil([&] { return m.captureFragment() == SystemAudioTap::FRAGMENT; }, 3s));
    EXPECT_TRUE(test::waitUntil([&] { return m.display().status == "Listening"; }, 3s))
        << m.display().status.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return m.display().keyText == "D"; }, 15s)) << m.display().keyText.toStdString();
}

// One way to take capture away while music plays, and the way back.
struct FaultScript {
    const char* name;
    std::function<bool(test::PulseServer&)> breakIt;
    // How soon the window must stop presenting the music as live.
    std::chrono::milliseconds noticedWithin;
    // The first status after the break, and the capture's words in the log,
    // once. A removed default sink may first be seen by the listener (the
    // default is gone, so the restart fails) or by the stream (it ended):
    // either order is honest, so such a script names a second outcome.
    const char* firstStatus;
    const char* logged;
    const char* firstStatusOr;
    const char* loggedOr;
    // A frozen server keeps the capture; it only stalls.
    bool keepsCapture;
    std::function<bool(test::PulseServer&, Model&)> mend;
    // After mending: the sink the music plays into ("" for the default), its
    // key as the window should show it, and where capture records.
    QString sinkAfter;
    QString keyAfter;
    std::string monitorAfter;
};

void PrintTo(const FaultScript& f, std::ostream* os) { *os << f.name; }

class CaptureFaults : public test::PulseServerTest, public ::testing::WithParamInterface<FaultScript> {};

TEST_P(CaptureFaults, TheWindowStopsListeningAndCaptureComesBack) {
    const FaultScript& f = GetParam();
    CaptureLog log;
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    auto player = std::make_unique<test::Player>(fSharpMinorTrack(60.0));
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(
        test::waitUntil([&] { return m.display().keyText == "F\u266Fm" && m.display().status == "Listening"; }, 10s))
        << m.display().keyText.toStdString() << " " << m.display().status.toStdString();
    const int startsBefore = m.starts();

    QString firstStatusAfter;
    QObject::connect(&m, &Model::changed, [&] {
        if (firstStatusAfter.isEmpty() && m.display().status != "Listening") {
            firstStatusAfter = m.display().status;
        }
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(f.breakIt(server));
    ASSERT_TRUE(test::waitUntil([&] { return m.display().statusKind != Kind::Listening; }, f.noticedWithin + 2s))
        << m.display().status.toStdString();
    const qint64 noticedMs = clock.elapsed();
    std::printf("%s: noticed after %lld ms\n", f.name, static_cast<long long>(noticedMs));
    EXPECT_LE(noticedMs, f.noticedWithin.count());
    ASSERT_FALSE(firstStatusAfter.isEmpty());
    EXPECT_TRUE(firstStatusAfter == f.firstStatus || firstStatusAfter == f.firstStatusOr)
        << firstStatusAfter.toStdString();
    EXPECT_EQ(m.capturing(), f.keepsCapture);
    EXPECT_EQ(m.stalled(), f.keepsCapture);
    EXPECT_EQ(m.display().level, 0.0f);
    // The last known key stays on show.
    EXPECT_EQ(m.display().keyText, "F\u266Fm");
    test::processEventsFor(300ms);  // two polls: nothing presents it as live again
    EXPECT_NE(m.display().statusKind, Kind::Listening);
    ASSERT_GE(log.lines.size(), 1);
    EXPECT_LE(log.lines.size(), f.loggedOr[0] != 0 ? 2 : 1) << log.lines.join(" | ").toStdString();
    EXPECT_TRUE(log.lines[0].startsWith(f.logged) || (f.loggedOr[0] != 0 && log.lines[0].startsWith(f.loggedOr)))
        << log.lines[0].toStdString();
    EXPECT_EQ(log.lines.removeDuplicates(), 0);

    ASSERT_TRUE(f.mend(server, m));
    player = std::make_unique<test::Player>(synth(124.0, f.keyAfter == "D" ? D_MAJOR : FS_MINOR, 60.0, 48000.0, 0.0),
                                            f.sinkAfter);
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(
        test::waitUntil([&] { return m.capturing() && !m.stalled() && m.display().status == "Listening"; }, 10s))
        << m.display().status.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return m.display().keyText == f.keyAfter; }, 20s))
        << m.display().keyText.toStdString();
    EXPECT_EQ(m.display().statusKind, Kind::Listening);
    // The new player may take a poll or two to be heard.
    EXPECT_TRUE(test::waitUntil([&] { return m.display().level > 0.0f; }, 3s));
    EXPECT_EQ(m.starts() > startsBefore, !f.keepsCapture) << m.starts() << " starts";
    EXPECT_EQ(test::capturedSources(), std::vector<std::string>{f.monitorAfter});
}

constexpr const char* W = "Waiting for audio";
constexpr const char* ENDED = "capture ended: ";

const FaultScript FAULT_SCRIPTS[] = {
    {"ServerKilled", [](test::PulseServer& s) { return s.stop(); }, 1000ms, W, ENDED, "", "", false,
     [](test::PulseServer& s, Model&) { return s.start(); }, QString(), "D", "test_sink.monitor"},
    // The server comes back with no sink at all: nothing to capture until
    // one is added, and that is enough to capture again.
    {"ServerBackWithoutASinkThenOneAdded", [](test::PulseServer& s) { return s.stop(); }, 1000ms, W, ENDED, "", "",
     false,
     [](test::PulseServer& s, Model& m) {
         return s.start(false) && test::waitUntil([&] { return m.display().status == "No audio access"; }, 5s) &&
                test::pactl("load-module module-null-sink sink_name=later rate=48000");
     },
     "later", "D", "later.monitor"},
    // The only output device goes and another one arrives and becomes the
    // default.
    {"OnlySinkReplaced",
     [](test::PulseServer&) {
         const std::string module = test::moduleOfSink("test_sink");
         return !module.empty() && test::pactl("unload-module " + module);
     },
     1000ms, W, ENDED, "No audio access", "capture could not start: ", false,
     [](test::PulseServer&, Model& m) {
         return test::waitUntil([&] { return m.display().status == "No audio access"; }, 5s) &&
                test::pactl("load-module module-null-sink sink_name=other rate=44100") &&
                test::pactl("set-default-sink other");
     },
     "other", "D", "other.monitor"},
    // A frozen server sends nothing and says nothing: only the missing data
    // tell. Thawed, the same capture goes on.
    {"ServerFrozen", [](test::PulseServer& s) { return s.pause(); },
     std::chrono::milliseconds(static_cast<int>(Model::STALL_SECONDS * 1000) + 500), W, "capture stalled: ", "", "",
     true, [](test::PulseServer& s, Model&) { return s.resume(); }, QString(), "F\u266Fm", "test_sink.monitor"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, CaptureFaults, ::testing::ValuesIn(FAULT_SCRIPTS),
                         [](const ::testing::TestParamInfo<FaultScript>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quelvo
