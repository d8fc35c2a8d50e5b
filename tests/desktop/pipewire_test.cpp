// Listening on PipeWire (pipewire, wireplumber, pipewire-pulse) while the
// server changes under it: the pulse server restarting, and the default sink
// switched to another PipeWire sink. Each test runs a private server of its
// own, since it changes it.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "model/model.h"
#include "tests/support/pipewire_server.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelvo {
namespace {

using namespace std::chrono_literals;

std::vector<float> track(const Progression& key, double seconds) { return synth(124.0, key, seconds, 48000.0, 0.0); }

struct ServerChange {
    const char* name;
    std::function<bool(test::PipeWireServer&, Model&)> change;
    // The sink to play into after the change ("" for the default) and the
    // source capture must then record from.
    QString sinkAfter;
    std::string monitorAfter;
};

void PrintTo(const ServerChange& c, std::ostream* os) { *os << c.name; }

class PipeWireChanges : public ::testing::TestWithParam<ServerChange> {};

TEST_P(PipeWireChanges, CaptureFollowsAndTheNewMusicIsHeard) {
    const ServerChange& c = GetParam();
    test::PipeWireServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    Model m;
    m.activate();
    auto player = std::make_unique<test::Player>(track(FS_MINOR, 60.0));
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(
        test::waitUntil([&] { return m.display().keyText == "F\u266Fm" && m.display().status == "Listening"; }, 10s))
        << m.display().keyText.toStdString() << " " << m.display().status.toStdString();
    EXPECT_EQ(test::capturedSources(), std::vector<std::string>{"test_sink.monitor"});
    const int startsBefore = m.starts();

    ASSERT_TRUE(c.change(server, m)) << server.error();
    // Another key, so that what shows is heard after the change and not held
    // from before it.
    player = std::make_unique<test::Player>(track(D_MAJOR, 60.0), c.sinkAfter);
    ASSERT_TRUE(player->started());
    EXPECT_TRUE(test::waitUntil([&] { return m.display().keyText == "D" && m.display().status == "Listening"; }, 20s))
        << m.display().keyText.toStdString() << " " << m.display().status.toStdString();
    EXPECT_GT(m.starts(), startsBefore);
    EXPECT_EQ(test::capturedSources(), std::vector<std::string>{c.monitorAfter});
}

const ServerChange CHANGES[] = {
    // pipewire-pulse killed and started again; PipeWire and its sinks stay.
    {"PulseServerRestarted",
     [](test::PipeWireServer& s, Model& m) {
         return s.stopPulse() && test::waitUntil([&] { return m.display().status == "Waiting for audio"; }, 3s) &&
                test::capturedSources().empty() && s.startPulse();
     },
     QString(), "test_sink.monitor"},
    // A second PipeWire sink becomes the default.
    {"DefaultSinkSwitched",
     [](test::PipeWireServer&, Model&) {
         return test::createPipeWireSink("other") &&
                test::runCommand("pactl set-default-sink other >/dev/null 2>&1").status == 0;
     },
     "other", "other.monitor"},
};

INSTANTIATE_TEST_SUITE_P(Changes, PipeWireChanges, ::testing::ValuesIn(CHANGES),
                         [](const ::testing::TestParamInfo<ServerChange>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quelvo
