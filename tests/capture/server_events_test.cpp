// The listener and the tap while the server changes under them. Each test
// runs a private server of its own, since it switches sinks, freezes or
// restarts it.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <pulse/def.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/default_output_listener.h"
#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "capture/system_audio_tap.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// Counts the listener's signals, on the main thread.
struct Signals {
    int changed = 0;
    int connected = 0;

    void watch(DefaultOutputListener& l)
    {
        QObject::connect(&l, &DefaultOutputListener::defaultOutputChanged, [this] { ++changed; });
        QObject::connect(&l, &DefaultOutputListener::serverConnected, [this] { ++connected; });
    }
};

struct ShortSink {
    std::string index, name, rate;
};

std::vector<ShortSink> listShort(const std::string& what)
{
    std::vector<ShortSink> rows;
    for (const std::string& line : test::pactlLines("list short " + what)) {
        std::istringstream in(line);
        ShortSink row;
        std::string driver, format, channels;
        in >> row.index >> row.name >> driver >> format >> channels >> row.rate;
        rows.push_back(row);
    }
    return rows;
}

std::string rowOf(const std::vector<ShortSink>& rows, const std::string& name, std::string ShortSink::*field)
{
    for (const ShortSink& r : rows)
        if (r.name == name)
            return r.*field;
    return "";
}

// Source index of every capture stream on the server.
std::vector<std::string> sourcesOfStreams()
{
    std::vector<std::string> sources;
    for (const std::string& line : test::pactlLines("list short source-outputs")) {
        std::istringstream in(line);
        std::string index, source;
        in >> index >> source;
        sources.push_back(source);
    }
    return sources;
}

bool pactl(const std::string& args) { return test::runCommand("pactl " + args + " >/dev/null 2>&1", 5).status == 0; }

// Starts capture and waits until blocks flow; counts them from the IO thread.
bool captureFlows(SystemAudioTap& tap, double* rate = nullptr)
{
    auto blocks = std::make_shared<std::atomic<int>>(0);
    const double r = tap.start([blocks](std::vector<float> block) {
        if (!block.empty())
            ++*blocks;
    });
    if (rate != nullptr)
        *rate = r;
    // An idle null sink takes up to two seconds to deliver its first data.
    return test::waitUntil([&] { return *blocks >= 3; }, 6s);
}

TEST(ServerEvents, ListenerReportsDefaultSinkChangesAndCaptureFollowsTheNewSink)
{
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();

    Signals seen;
    auto listener = std::make_unique<DefaultOutputListener>();
    seen.watch(*listener);
    ASSERT_TRUE(test::waitUntil([&] { return seen.connected == 1; }, 5s));
    EXPECT_EQ(seen.changed, 0);

    // A second sink, mono at another rate; loading it leaves the default alone.
    ASSERT_TRUE(pactl("load-module module-null-sink sink_name=other rate=44100 channels=1"));
    // Another server setting changes: that is no change of output. Its event
    // is answered before the next one, so a wrong report would come first.
    ASSERT_TRUE(pactl("set-default-source other.monitor"));
    ASSERT_TRUE(pactl("set-default-sink other"));
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed >= 1; }, 5s));
    test::processEventsFor(200ms);
    EXPECT_EQ(seen.changed, 1);

    // Capture now takes the new default sink's monitor, at that sink's rate.
    SystemAudioTap tap;
    double rate = 0;
    EXPECT_TRUE(captureFlows(tap, &rate));
    const std::vector<ShortSink> sinks = listShort("sinks");
    EXPECT_EQ(rate, std::atof(rowOf(sinks, "other", &ShortSink::rate).c_str()));
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(sourcesOfStreams(), std::vector<std::string>{rowOf(listShort("sources"), "other.monitor",
                                                                 &ShortSink::index)});
    tap.stop();

    // Back to the first sink: reported again.
    ASSERT_TRUE(pactl("set-default-sink test_sink"));
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed == 2; }, 5s));

    // A listener that is gone is never called, even with a report under way.
    ASSERT_TRUE(pactl("set-default-sink other"));
    listener.reset();
    test::processEventsFor(300ms);
    EXPECT_EQ(seen.changed, 2);
}

TEST(ServerEvents, AfterTheServerRestartsTheListenerReportsItAndCaptureStartsAgain)
{
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();

    Signals seen;
    DefaultOutputListener listener;
    seen.watch(listener);
    ASSERT_TRUE(test::waitUntil([&] { return seen.connected == 1; }, 5s));

    SystemAudioTap tap;
    ASSERT_TRUE(captureFlows(tap));

    ASSERT_TRUE(server.stop());
    // While it is gone there is nothing to follow, and nothing to start.
    test::processEventsFor(1500ms);  // more than one retry of the listener
    EXPECT_EQ(seen.changed, 0);
    try {
        tap.start([](std::vector<float>) {});
        ADD_FAILURE() << "start() succeeded without a server";
    } catch (const CAError& e) {
        EXPECT_EQ(e.what, "Creating the system audio tap");
    }

    ASSERT_TRUE(server.start()) << server.error();
    // The listener retries at most once a second.
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed == 1 && seen.connected == 2; }, 5s))
        << seen.changed << " changes, " << seen.connected << " connections";
    EXPECT_TRUE(captureFlows(tap));
    tap.stop();
}

TEST(ServerEvents, ListenerStartedBeforeAnyServerReportsItsArrival)
{
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(server.stop());

    Signals seen;
    DefaultOutputListener listener;
    seen.watch(listener);
    test::processEventsFor(300ms);
    EXPECT_EQ(seen.connected, 0);

    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed == 1 && seen.connected == 1; }, 5s));
}

TEST(ServerEvents, StartGivesUpOnAServerThatDoesNotAnswer)
{
    test::PulseServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(server.pause());

    SystemAudioTap tap;
    QElapsedTimer clock;
    clock.start();
    try {
        tap.start([](std::vector<float>) {});
        ADD_FAILURE() << "start() succeeded on a frozen server";
    } catch (const CAError& e) {
        EXPECT_EQ(e.what, "Creating the system audio tap");
        EXPECT_EQ(e.status, PA_ERR_TIMEOUT);
    }
    EXPECT_LT(clock.elapsed(), 10000);
    tap.stop();

    ASSERT_TRUE(server.resume());
    EXPECT_TRUE(captureFlows(tap));
}

}  // namespace
}  // namespace quelvo
