// The listener and the tap while the server changes under them. Each test
// runs a private server of its own, since it switches sinks, freezes or
// restarts it.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <pulse/def.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/default_output_listener.h"
#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "capture/system_audio_tap.h"
#include "tests/support/pulse_server_test.h"
#include "tests/support/qt_wait.h"

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// Each test on a private server of its own.
class ServerEvents : public test::PulseServerTest {};

// Counts the listener's signals, on the main thread.
struct Signals {
    int changed = 0;
    int connected = 0;

    void watch(DefaultOutputListener& l) {
        QObject::connect(&l, &DefaultOutputListener::defaultOutputChanged, [this] { ++changed; });
        QObject::connect(&l, &DefaultOutputListener::serverConnected, [this] { ++connected; });
    }
};

struct ShortSink {
    std::string index, name, rate;
};

std::vector<ShortSink> listShort(const std::string& what) {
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

std::string rowOf(const std::vector<ShortSink>& rows, const std::string& name, std::string ShortSink::*field) {
    for (const ShortSink& r : rows)
        if (r.name == name) return r.*field;
    return "";
}

// Source index of every capture stream on the server.
std::vector<std::string> sourcesOfStreams() {
    std::vector<std::string> sources;
    for (const std::string& line : test::pactlLines("list short source-outputs")) {
        std::istringstream in(line);
        std::string index, source;
        in >> index >> source;
        sources.push_back(source);
    }
    return sources;
}

// Starts capture and waits until blocks flow; counts them from the IO thread.
bool captureFlows(SystemAudioTap& tap, double* rate = nullptr) {
    auto blocks = std::make_shared<std::atomic<int>>(0);
    const double r = tap.start([blocks](std::vector<float> block) {
        if (!block.empty()) ++*blocks;
    });
    if (rate != nullptr) *rate = r;
    // An idle null sink takes up to two seconds to deliver its first data.
    return test::waitUntil([&] { return *blocks >= 3; }, 6s);
}

TEST_F(ServerEvents, ListenerReportsDefaultSinkChangesAndCaptureFollowsTheNewSink) {
    Signals seen;
    auto listener = std::make_unique<DefaultOutputListener>();
    seen.watch(*listener);
    ASSERT_TRUE(test::waitUntil([&] { return seen.connected == 1; }, 5s));
    EXPECT_EQ(seen.changed, 0);

    // A second sink, mono at another rate; loading it leaves the default alone.
    ASSERT_TRUE(test::pactl("load-module module-null-sink sink_name=other rate=44100 channels=1"));
    // Another server setting changes: that is no change of output. Its event
    // is answered before the next one, so a wrong report would come first.
    ASSERT_TRUE(test::pactl("set-default-source other.monitor"));
    ASSERT_TRUE(test::pactl("set-default-sink other"));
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
    EXPECT_EQ(sourcesOfStreams(),
              std::vector<std::string>{rowOf(listShort("sources"), "other.monitor", &ShortSink::index)});
    tap.stop();

    // Back to the first sink: reported again.
    ASSERT_TRUE(test::pactl("set-default-sink test_sink"));
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed == 2; }, 5s));

    // A listener that is gone is never called, even with a report under way.
    ASSERT_TRUE(test::pactl("set-default-sink other"));
    listener.reset();
    test::processEventsFor(300ms);
    EXPECT_EQ(seen.changed, 2);
}

TEST_F(ServerEvents, AfterTheServerRestartsTheListenerReportsItAndCaptureStartsAgain) {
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

TEST_F(ServerEvents, ListenerStartedBeforeAnyServerReportsItsArrival) {
    ASSERT_TRUE(server.stop());

    Signals seen;
    DefaultOutputListener listener;
    seen.watch(listener);
    test::processEventsFor(300ms);
    EXPECT_EQ(seen.connected, 0);

    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(test::waitUntil([&] { return seen.changed == 1 && seen.connected == 1; }, 5s));
}

TEST_F(ServerEvents, StartGivesUpOnAServerThatDoesNotAnswer) {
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

// Ends of a capture, as the main thread hears them.
struct Ends {
    std::shared_ptr<std::vector<std::string>> reasons = std::make_shared<std::vector<std::string>>();

    SystemAudioTap::EndCallback callback() const {
        return [reasons = reasons](std::string reason) {
            runOnMain([reasons, reason = std::move(reason)] { reasons->push_back(reason); });
        };
    }
};

TEST_F(ServerEvents, TheTapReportsTheEndOfARunningCaptureOnceAndNeverForItsOwnStop) {
    struct Case {
        const char* name;
        std::function<bool(test::PulseServer&)> endIt;
        const char* reason;
    };
    const Case cases[] = {
        {"server stopped", [](test::PulseServer& s) { return s.stop(); }, "the connection to the sound server ended: "},
        {"sink removed",
         [](test::PulseServer&) {
             const std::string module = test::moduleOfSink("test_sink");
             return !module.empty() && test::pactl("unload-module " + module);
         },
         "the capture stream ended: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case on a server as it starts; the one before ended it.
        if (&c != &cases[0]) {
            ASSERT_TRUE(server.start()) << server.error();
        }
        SystemAudioTap tap;
        Ends ends;
        tap.start([](std::vector<float>) {}, ends.callback());
        tap.stop();
        tap.start([](std::vector<float>) {}, ends.callback());
        test::processEventsFor(300ms);
        EXPECT_TRUE(ends.reasons->empty()) << "a stop or a restart is no end";

        ASSERT_TRUE(c.endIt(server));
        ASSERT_TRUE(test::waitUntil([&] { return !ends.reasons->empty(); }, 1s));
        test::processEventsFor(500ms);
        ASSERT_EQ(ends.reasons->size(), 1u);
        EXPECT_EQ(ends.reasons->front().rfind(c.reason, 0), 0u) << ends.reasons->front();
        tap.stop();
    }
}

TEST_F(ServerEvents, ListenerReportsEveryNewSinkButNoRemoval) {
    DefaultOutputListener listener;
    int connected = 0;
    int appeared = 0;
    QObject::connect(&listener, &DefaultOutputListener::serverConnected, [&] { ++connected; });
    QObject::connect(&listener, &DefaultOutputListener::sinkAppeared, [&] { ++appeared; });
    ASSERT_TRUE(test::waitUntil([&] { return connected == 1; }, 5s));

    ASSERT_TRUE(test::pactl("load-module module-null-sink sink_name=one"));
    ASSERT_TRUE(test::waitUntil([&] { return appeared == 1; }, 2s));
    ASSERT_TRUE(test::pactl("load-module module-null-sink sink_name=two"));
    ASSERT_TRUE(test::waitUntil([&] { return appeared == 2; }, 2s));
    ASSERT_TRUE(test::pactl("unload-module " + test::moduleOfSink("one")));
    ASSERT_TRUE(test::pactl("set-sink-volume two 50%"));  // a change of a sink: no arrival
    test::processEventsFor(500ms);
    EXPECT_EQ(appeared, 2);
}

}  // namespace
}  // namespace quelvo
