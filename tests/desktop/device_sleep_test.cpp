// The output device may sleep while Quelvo listens: on PulseAudio with its
// suspend-on-idle module and on PipeWire, the sink suspends as soon after the
// last sound as it would without Quelvo, the pause reads as silence (never as
// a stalled server), and the next music is heard as quickly as on a sink
// that stayed awake. Each test runs a private server of its own.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "model/model.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// PulseAudio's module waits this long; PipeWire's session manager suspends a
// node idle for 5 s by default.
constexpr int PULSE_IDLE_SECONDS = 2;
constexpr int PIPEWIRE_IDLE_SECONDS = 5;
// As a media player asks. With pacat's default of two seconds PulseAudio's
// null sink, woken by the player alone, renders its first two seconds in one
// piece, so its monitor has nothing for anybody before then.
constexpr int PLAYER_LATENCY_MS = 100;

std::vector<float> fSharpMinor(double seconds) { return synth(124.0, FS_MINOR, seconds, 48000.0, 0.0); }

std::vector<float> silenceThen(double silentSeconds, std::vector<float> music) {
    std::vector<float> out(static_cast<std::size_t>(silentSeconds * 48000.0), 0.0f);
    out.insert(out.end(), music.begin(), music.end());
    return out;
}

struct SleepyServer {
    const char* name;
    std::chrono::seconds idleTimeout;
    // Starts the server with suspend-on-idle; the returned object keeps it.
    std::function<std::shared_ptr<void>(std::string& error)> start;
};

void PrintTo(const SleepyServer& s, std::ostream* os) { *os << s.name; }

std::shared_ptr<void> pulseWithSuspend(std::string& error) {
    auto server = std::make_shared<test::PulseServer>();
    if (!server->ok()) {
        error = server->error();
        return nullptr;
    }
    const std::string load =
        "pactl load-module module-suspend-on-idle timeout=" + std::to_string(PULSE_IDLE_SECONDS) + " >/dev/null";
    if (test::runCommand(load, 5).status != 0) {
        error = "module-suspend-on-idle did not load";
        return nullptr;
    }
    return server;
}

std::shared_ptr<void> pipeWire(std::string& error) {
    auto server = std::make_shared<test::PipeWireServer>();
    if (!server->ok()) {
        error = server->error();
        return nullptr;
    }
    return server;
}

class DeviceSleep : public ::testing::TestWithParam<SleepyServer> {};

// Milliseconds from the moment the sink runs with `lead` seconds of silence
// and then music in F sharp minor until the model shows that key, or -1. The
// model forgets its key first.
qint64 msUntilTheKey(Model& m, double lead) {
    test::Player player(silenceThen(lead, fSharpMinor(8.0)), QString(), PLAYER_LATENCY_MS);
    if (!player.started() || !test::waitUntil([] { return test::sinkState("test_sink") == "RUNNING"; }, 5s)) return -1;
    QElapsedTimer clock;
    clock.start();
    m.reset();
    if (!test::waitUntil([&] { return m.display().keyText == "F\u266Fm"; }, 15s)) return -1;
    return clock.elapsed() - static_cast<qint64>(lead * 1000);
}

qint64 median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Asleep or awake, the first key comes as soon: the median of a few rounds of
// each, as one first key varies by a second or so with where the music falls
// among the analysis passes.
TEST_P(DeviceSleep, TheSinkSleepsInSilenceAndTheNextMusicIsHeardAsSoonAsFromAnAwakeSink) {
    const SleepyServer& s = GetParam();
    std::string error;
    const std::shared_ptr<void> server = s.start(error);
    ASSERT_NE(server, nullptr) << error;
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());

    std::vector<qint64> awake, asleep, suspended;
    for (int round = 0; round < 3; ++round) {
        // 1. Awake: a player keeps the sink running through three seconds of
        // silence before the music, as capture always ran until now.
        awake.push_back(msUntilTheKey(m, 3.0));
        ASSERT_GE(awake.back(), 0) << m.display().keyText.toStdString();

        // 2. Nothing plays: the sink suspends within the server's own
        // timeout (and a second), while the window reads it as a pause.
        QElapsedTimer idle;
        ASSERT_TRUE(test::waitUntil([] { return test::sinkState("test_sink") != "RUNNING"; }, 15s));
        idle.start();
        ASSERT_TRUE(test::waitUntil([&] { return m.display().status == "Paused"; }, 3s))
            << m.display().status.toStdString();
        ASSERT_TRUE(test::waitUntil([] { return test::sinkState("test_sink") == "SUSPENDED"; }, s.idleTimeout + 5s))
            << "the sink stays " << test::sinkState("test_sink");
        suspended.push_back(idle.elapsed());
        if (round == 0) {
            // Asleep for longer than a stall takes to show: still a pause.
            test::processEventsFor(std::chrono::milliseconds(static_cast<int>(Model::STALL_SECONDS * 1000) + 1000));
            EXPECT_EQ(test::sinkState("test_sink"), "SUSPENDED");
            EXPECT_TRUE(m.capturing());
            EXPECT_FALSE(m.stalled());
            EXPECT_EQ(m.display().status, "Paused");
            EXPECT_EQ(m.display().level, 0.0f);
        }

        // 3. Music again: the same capture hears it.
        asleep.push_back(msUntilTheKey(m, 0.0));
        ASSERT_GE(asleep.back(), 0) << m.display().keyText.toStdString();
        EXPECT_EQ(m.display().status, "Listening");
        ASSERT_TRUE(test::waitUntil([] { return test::sinkState("test_sink") != "RUNNING"; }, 15s));
    }
    std::printf(
        "%s: sink suspended %lld ms after the last sound (median); first key after %lld ms from an awake "
        "sink, %lld ms from a suspended one (medians of %zu)\n",
        s.name, static_cast<long long>(median(suspended)), static_cast<long long>(median(awake)),
        static_cast<long long>(median(asleep)), asleep.size());
    EXPECT_LE(*std::max_element(suspended.begin(), suspended.end()),
              std::chrono::milliseconds(s.idleTimeout + 1s).count());
    EXPECT_LE(median(asleep), median(awake) + 500);
    EXPECT_EQ(m.starts(), 1);
}

const SleepyServer SERVERS[] = {
    {"PulseAudio", std::chrono::seconds(PULSE_IDLE_SECONDS), pulseWithSuspend},
    {"PipeWire", std::chrono::seconds(PIPEWIRE_IDLE_SECONDS), pipeWire},
};

INSTANTIATE_TEST_SUITE_P(Servers, DeviceSleep, ::testing::ValuesIn(SERVERS),
                         [](const ::testing::TestParamInfo<SleepyServer>& info) {
                             return std::string(info.param.name);
                         });

// A server that freezes while the device sleeps answers nothing: that still
// shows as a stall, and the capture goes on once it thaws.
TEST(DeviceSleepStall, AServerFrozenWhileTheSinkSleepsShowsAsAStall) {
    std::string error;
    const std::shared_ptr<void> holder = pulseWithSuspend(error);
    ASSERT_NE(holder, nullptr) << error;
    auto& server = *static_cast<test::PulseServer*>(holder.get());
    Model m;
    m.activate();
    ASSERT_TRUE(m.capturing());
    ASSERT_TRUE(test::waitUntil([] { return test::sinkState("test_sink") == "SUSPENDED"; }, 10s));
    test::processEventsFor(1s);
    ASSERT_FALSE(m.stalled());

    ASSERT_TRUE(server.pause());
    EXPECT_TRUE(test::waitUntil([&] { return m.stalled(); },
                                std::chrono::milliseconds(static_cast<int>(Model::STALL_SECONDS * 1000) + 1500)));
    EXPECT_EQ(m.display().status, "Waiting for audio");
    ASSERT_TRUE(server.resume());
    EXPECT_TRUE(test::waitUntil([&] { return !m.stalled(); }, 3s));
    EXPECT_TRUE(m.capturing());
    EXPECT_EQ(m.starts(), 1);
}

}  // namespace
}  // namespace quelvo
