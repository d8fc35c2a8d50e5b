// The model against a real, private sound server: starting, failing,
// following the default sink, resetting, and music played into the sink
// showing up as key and tempo texts.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "model/model.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace quelvo {
namespace {

using namespace std::chrono_literals;
using Kind = Model::StatusKind;

std::vector<float> fSharpMinorTrack(double seconds) {
    return synth(124.0, FS_MINOR, seconds, 48000.0, 0.0);
}

TEST(ModelLifecycle, ActivateStartsCaptureOnce) {
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Model m;
    m.activate();
    m.activate();
    EXPECT_EQ(m.starts(), 1);
    EXPECT_TRUE(m.capturing());
    EXPECT_EQ(m.status(), "Listening");
    EXPECT_EQ(m.statusKind(), Kind::Listening);
    EXPECT_TRUE(m.hasAnalyzer());
    EXPECT_TRUE(m.hasTimer());
    // Silence flows from the idle sink: the polls report it.
    EXPECT_TRUE(test::waitUntil([&] { return m.status() == "Waiting for audio"; }, 6s)) << m.status().toStdString();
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

TEST(ModelLifecycle, AFailedStartShowsNoAudioAccessAndPollsDoNothing) {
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
    EXPECT_EQ(m.status(), "No audio access");
    EXPECT_EQ(m.statusKind(), Kind::Error);
    EXPECT_TRUE(m.showPermissionHint());
    EXPECT_TRUE(m.hasTimer());
    EXPECT_FALSE(m.hasAnalyzer());
    int changes = 0;
    QObject::connect(&m, &Model::changed, [&] { ++changes; });
    test::processEventsFor(500ms);  // three polls' worth
    EXPECT_EQ(changes, 0);
    m.activate();  // not retried
    EXPECT_EQ(m.starts(), 2);
}

TEST(ModelLifecycle, ASinkRateTheAnalyzerCannotTakeFailsLikeAnyStart) {
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_EQ(test::runCommand("pactl load-module module-null-sink sink_name=slow rate=8").status, 0);
    ASSERT_EQ(test::runCommand("pactl set-default-sink slow").status, 0);
    Model m;
    m.activate();
    EXPECT_FALSE(m.capturing());
    EXPECT_EQ(m.status(), "No audio access");
    EXPECT_EQ(m.statusKind(), Kind::Error);
    EXPECT_FALSE(m.hasAnalyzer());
    // Nothing records behind the failed start.
    test::processEventsFor(300ms);
    EXPECT_TRUE(test::pactlLines("list short source-outputs").empty());
}

TEST(ModelLifecycle, ADefaultSinkSwitchRestartsWithANewAnalyzerAndKeepsTheTexts) {
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    const Analyzer* first = m.currentAnalyzer();
    m.setKeyText("held");
    m.setBpmValue("123");
    test::processEventsFor(300ms);  // let the listener learn the current default
    ASSERT_EQ(test::runCommand("pactl load-module module-null-sink sink_name=other rate=44100").status, 0);
    ASSERT_EQ(test::runCommand("pactl set-default-sink other").status, 0);
    bool sawListeningAfterRestart = false;
    QObject::connect(&m, &Model::changed, [&] {
        if (m.starts() == 2 && m.status() == "Listening" && m.statusKind() == Kind::Listening) {
            sawListeningAfterRestart = true;
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return m.starts() == 2; }, 5s));
    EXPECT_TRUE(m.capturing());
    EXPECT_NE(m.currentAnalyzer(), first);
    EXPECT_TRUE(sawListeningAfterRestart);
    EXPECT_EQ(m.keyText(), "held");
    EXPECT_EQ(m.bpmValue(), "123");
}

TEST(ModelLifecycle, MusicShowsUpAndResetClearsItUntilItComesBack) {
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    test::Player player(fSharpMinorTrack(40.0));
    ASSERT_TRUE(player.started());

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(test::waitUntil([&] { return m.keyText() == "F\u266Fm"; }, 10s)) << m.keyText().toStdString();
    const qint64 keyMs = clock.elapsed();
    ASSERT_TRUE(test::waitUntil([&] { return m.bpmValue() != "\u2014"; }, 15s));
    const qint64 bpmMs = clock.elapsed();
    EXPECT_TRUE(test::waitUntil([&] { return m.bpmText() == "124"; }, 10s)) << m.bpmValue().toStdString();
    std::printf("first key after %lld ms, first tempo after %lld ms\n", static_cast<long long>(keyMs),
                static_cast<long long>(bpmMs));
    EXPECT_EQ(m.camelotText(), "11A");
    EXPECT_EQ(m.status(), "Listening");
    EXPECT_FALSE(m.showPermissionHint());

    m.setTempoMul(2.0);
    m.reset();
    EXPECT_EQ(m.keyText(), "\u2014");
    EXPECT_EQ(m.bpmValue(), "\u2014");
    EXPECT_EQ(m.tempoMul(), 1.0);
    EXPECT_EQ(m.status(), "Listening");
    // Estimates come back from the reset analyzer while the music goes on.
    EXPECT_TRUE(test::waitUntil([&] { return m.keyText() == "F\u266Fm"; }, 10s));
}

// A poll's results are copied on the analysis queue and applied on the main
// thread a moment later. A reset in between must not let that older copy
// bring the forgotten key back.
TEST(ModelLifecycle, AResetRightAfterAPollKeepsTheOldKeyOut) {
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    {
        test::Player player(fSharpMinorTrack(20.0));
        ASSERT_TRUE(player.started());
        ASSERT_TRUE(test::waitUntil([&] { return m.keyText() == "F\u266Fm"; }, 10s)) << m.keyText().toStdString();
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
    EXPECT_EQ(m.keyText(), "\u2014");
    EXPECT_EQ(m.menuText(), "\u266A \u2014");
}

}  // namespace
}  // namespace quelvo
