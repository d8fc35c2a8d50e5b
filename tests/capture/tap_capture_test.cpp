// Capture from the private server of the quelvo_pulse fixture: a null sink,
// "test_sink" at 48000 Hz stereo, as the default sink.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryFile>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "capture/system_audio_tap.h"
#include "tests/support/player.h"
#include "tests/support/pulse_server.h"
#include "tests/support/qt_wait.h"

namespace quelvo {
namespace {

using namespace std::chrono_literals;

// No whole number of samples below the tone's length holds a whole number of
// its periods, so a gap of any size leaves a seam in the sine.
constexpr double TONE_HZ = 441.3;
constexpr int TONE_FRAMES = 96000;  // 2 s at 48000 Hz
// The server may skip the first milliseconds of a new playback stream; they
// are silence in front of the tone.
constexpr int LEAD_FRAMES = 24000;
constexpr float LEFT_AMPLITUDE = 0.6f;
constexpr float RIGHT_AMPLITUDE = 0.2f;

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The blocks of one capture, gathered on the main thread.
struct Received {
    std::vector<float> samples;
    std::vector<std::size_t> blockSizes;
    std::set<std::thread::id> threads;
    std::set<std::string> threadNames;
    qint64 firstBlockMs = -1;
};

SystemAudioTap::BlockCallback gatherInto(Received& r, const QElapsedTimer& clock) {
    return [&r, &clock](std::vector<float> block) {
        runOnMain([&r, &clock, block = std::move(block), id = std::this_thread::get_id(), name = threadName()] {
            if (r.firstBlockMs < 0) r.firstBlockMs = clock.elapsed();
            r.samples.insert(r.samples.end(), block.begin(), block.end());
            r.blockSizes.push_back(block.size());
            r.threads.insert(id);
            r.threadNames.insert(name);
        });
    };
}

// The rate the server reports for a sink, from "pactl list short sinks".
int sinkRate(const std::string& sink) {
    for (const std::string& line : test::pactlLines("list short sinks")) {
        std::istringstream in(line);
        std::string index, name, driver, format, channels, rate;
        in >> index >> name >> driver >> format >> channels >> rate;
        if (name == sink) return std::atoi(rate.c_str());
    }
    return 0;
}

int countClientsNamedQuelvo() {
    int n = 0;
    for (const std::string& line : test::pactlLines("list clients"))
        n += line.find("application.name = \"Quelvo\"") != std::string::npos;
    return n;
}

std::size_t sourceOutputCount() { return test::pactlLines("list short source-outputs").size(); }

class TapOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run through CTest: needs the quelvo_pulse fixture";
        // A test before may have just ended; the server drops its streams soon.
        ASSERT_TRUE(test::waitUntil([] { return sourceOutputCount() == 0; }, 3s)) << "the server is not idle";
    }
};

TEST_F(TapOnServer, CapturesAToneInTheDefaultSinkWholeAndInOrder) {
    // Left and right differ, so only a true average gives the expected level.
    QTemporaryFile tone;
    ASSERT_TRUE(tone.open());
    {
        std::vector<float> frames(2 * LEAD_FRAMES, 0.0f);
        for (int n = 0; n < TONE_FRAMES; ++n) {
            const float s = static_cast<float>(std::sin(2 * std::numbers::pi * TONE_HZ * n / 48000.0));
            frames.push_back(LEFT_AMPLITUDE * s);
            frames.push_back(RIGHT_AMPLITUDE * s);
        }
        tone.write(reinterpret_cast<const char*>(frames.data()), static_cast<qint64>(frames.size() * sizeof(float)));
        tone.flush();
    }

    Received got;
    QElapsedTimer clock;
    SystemAudioTap tap;
    clock.start();
    const double rate = tap.start(gatherInto(got, clock));
    EXPECT_EQ(rate, sinkRate("test_sink"));
    EXPECT_EQ(rate, 48000.0);

    // An idle null sink takes up to two seconds to deliver its first data.
    ASSERT_TRUE(test::waitUntil([&] { return !got.samples.empty(); }, 5s));
    const qint64 firstBlockMs = got.firstBlockMs;

    // Blocks keep arriving on the main thread while it plays.
    ASSERT_EQ(test::runCommand("pacat --playback --device=test_sink --format=float32le --rate=48000 --channels=2 " +
                                   test::shellQuoted(tone.fileName().toStdString()),
                               15, test::processPendingEvents)
                  .status,
              0);
    // pacat ends when the sink has played everything; let the rest arrive.
    const std::size_t atEnd = got.samples.size();
    ASSERT_TRUE(test::waitUntil([&] { return got.samples.size() > atEnd + 24000; }, 5s));
    const qint64 elapsedMs = clock.elapsed() - got.firstBlockMs;
    tap.stop();
    test::processPendingEvents();  // blocks posted before stop()

    // Delivered on one thread of the capture's own, never the main thread.
    EXPECT_EQ(got.threads.size(), 1u);
    EXPECT_EQ(got.threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(got.threadNames, std::set<std::string>{"quelvo.io"});

    // Where the tone is: first and last clearly non-silent sample.
    const std::vector<float>& x = got.samples;
    auto loud = [](float v) { return std::fabs(v) > 0.02f; };
    const auto first = std::find_if(x.begin(), x.end(), loud);
    ASSERT_NE(first, x.end()) << "no tone captured";
    const std::size_t begin = first - x.begin();
    const std::size_t end = x.rend() - std::find_if(x.rbegin(), x.rend(), loud);
    const std::size_t length = end - begin;

    // Every frame once: a lost or repeated block would change the length.
    EXPECT_NEAR(static_cast<double>(length), TONE_FRAMES, 8.0);

    // The mono signal is the average of left and right.
    double squares = 0.0;
    for (std::size_t n = begin; n < end; ++n) squares += static_cast<double>(x[n]) * x[n];
    const double rms = std::sqrt(squares / length);
    const double amplitude = (LEFT_AMPLITUDE + RIGHT_AMPLITUDE) / 2;
    EXPECT_NEAR(rms, amplitude / std::sqrt(2.0), 0.003);

    // Frequency from the zero crossings.
    int crossings = 0;
    for (std::size_t n = begin + 1; n < end; ++n) crossings += (x[n - 1] < 0.0f) != (x[n] < 0.0f);
    EXPECT_NEAR(crossings / 2.0 / (length / rate), TONE_HZ, 1.0);

    // No seam anywhere: a sine obeys x[n+1] + x[n-1] = 2 cos(w) x[n], and a
    // jump between blocks breaks that far beyond the 16-bit rounding of the sink.
    const double twoCos = 2 * std::cos(2 * std::numbers::pi * TONE_HZ / rate);
    double worst = 0.0;
    std::size_t worstAt = 0;
    for (std::size_t n = begin + 4; n + 4 < end; ++n) {
        const double residual = std::fabs(x[n + 1] + x[n - 1] - twoCos * x[n]);
        if (residual > worst) {
            worst = residual;
            worstAt = n - begin;
        }
    }
    EXPECT_LT(worst, 0.002) << "at tone sample " << worstAt;

    const auto [smallest, largest] = std::minmax_element(got.blockSizes.begin(), got.blockSizes.end());
    std::cout << "delivery: rate " << rate << " Hz, first block " << firstBlockMs << " ms after start, "
              << got.blockSizes.size() << " blocks of " << *smallest << ".." << *largest << " samples (mean "
              << got.samples.size() / got.blockSizes.size() << "), "
              << got.blockSizes.size() * 1000.0 / std::max<qint64>(elapsedMs, 1) << " blocks/s\n";
}

TEST_F(TapOnServer, StartingAgainReleasesTheEarlierCaptureAndStopReleasesAll) {
    // Something plays, or the captures would rest without a stream.
    test::Player player(std::vector<float>(48000 * 60, 0.0f));
    ASSERT_TRUE(player.started());
    SystemAudioTap tap;
    auto firstToken = std::make_shared<int>(1);
    std::weak_ptr<int> firstCallback = firstToken;
    tap.start([token = std::move(firstToken)](std::vector<float>) {});
    ASSERT_TRUE(test::waitUntil([] { return sourceOutputCount() == 1; }, 3s));

    Received got;
    QElapsedTimer clock;
    clock.start();
    tap.start(gatherInto(got, clock));
    EXPECT_TRUE(firstCallback.expired()) << "the first capture still holds its callback";

    // The server drops the first stream when it sees our connection close.
    EXPECT_TRUE(test::waitUntil([] { return sourceOutputCount() == 1 && countClientsNamedQuelvo() == 1; }, 3s))
        << sourceOutputCount() << " streams, " << countClientsNamedQuelvo() << " clients";
    EXPECT_TRUE(test::waitUntil([&] { return !got.samples.empty(); }, 5s)) << "the second capture delivers nothing";

    tap.stop();
    EXPECT_TRUE(test::waitUntil([] { return sourceOutputCount() == 0 && countClientsNamedQuelvo() == 0; }, 3s))
        << sourceOutputCount() << " streams, " << countClientsNamedQuelvo() << " clients left";

    // Nothing arrives after stop() beyond what was already on its way.
    test::processPendingEvents();
    const std::size_t afterStop = got.samples.size();
    test::processEventsFor(300ms);
    EXPECT_EQ(got.samples.size(), afterStop);
}

// Checks the blocks from index `from` on: the median lies in [low, high]
// frames, and few blocks are a piece of a wakeup's data. Handing on pieces
// (the server delivers a fragment as a few frames, then the rest) would make
// every other block one; a loaded server may still split a few, in bursts
// when other work starts (three in nine were seen on a busy machine).
void expectBlocks(const std::vector<std::size_t>& blockSizes, std::size_t from, double low, double high,
                  const std::string& what) {
    std::vector<std::size_t> sizes(blockSizes.begin() + static_cast<std::ptrdiff_t>(from), blockSizes.end());
    ASSERT_FALSE(sizes.empty());
    std::sort(sizes.begin(), sizes.end());
    const double median = static_cast<double>(sizes[sizes.size() / 2]);
    EXPECT_GE(median, low) << "median block, " << what;
    EXPECT_LE(median, high) << "median block, " << what;
    const auto pieces = std::count_if(sizes.begin(), sizes.end(),
                                      [low](std::size_t size) { return static_cast<double>(size) < low / 10; });
    EXPECT_LE(pieces * 3, static_cast<std::ptrdiff_t>(sizes.size()))
        << pieces << " of " << sizes.size() << " blocks are pieces, " << what;
}

TEST_F(TapOnServer, BlocksCarryTheFragmentAskedForAlsoWhenItChangesWhileCapturing) {
    Received got;
    QElapsedTimer clock;
    SystemAudioTap tap;
    tap.setRestsWhenIdle(false);  // nothing plays: this is what the server delivers
    clock.start();
    ASSERT_EQ(tap.fragment(), SystemAudioTap::FRAGMENT);
    const double rate = tap.start(gatherInto(got, clock));
    ASSERT_TRUE(test::waitUntil([&] { return !got.samples.empty(); }, 5s));
    auto framesOf = [rate](std::chrono::milliseconds fragment) {
        return rate * std::chrono::duration<double>(fragment).count();
    };
    // A busy server splits long fragments at its memory blocks (64 KiB, some
    // 170 ms here) and hands them over at wakeups of their own; they are still
    // far longer than the brisk fragment.
    auto lowest = [&](std::chrono::milliseconds fragment) {
        return fragment == SystemAudioTap::FRAGMENT ? framesOf(fragment) * 0.9
                                                    : framesOf(SystemAudioTap::FRAGMENT) * 1.5;
    };

    // The change reaches a running capture; then each wakeup hands on one
    // block of about that length, whole.
    for (const std::chrono::milliseconds fragment :
         {SystemAudioTap::RESTING_FRAGMENT, SystemAudioTap::FRAGMENT, SystemAudioTap::RESTING_FRAGMENT}) {
        tap.setFragment(fragment);
        EXPECT_EQ(tap.fragment(), fragment);
        // Blocks under way may still have the old length.
        const std::size_t changedAt = got.blockSizes.size();
        ASSERT_TRUE(test::waitUntil([&] { return got.blockSizes.size() >= changedAt + 2; }, 5s));
        const std::size_t from = got.blockSizes.size();
        ASSERT_TRUE(test::waitUntil([&] { return got.blockSizes.size() >= from + 12; }, 15s));
        expectBlocks(got.blockSizes, from, lowest(fragment), framesOf(fragment) * 1.1,
                     "fragments of " + std::to_string(fragment.count()) + " ms");
    }
    tap.stop();

    // The next capture starts with the last length asked for.
    Received again;
    tap.start(gatherInto(again, clock));
    ASSERT_TRUE(test::waitUntil([&] { return again.blockSizes.size() >= 14; }, 15s));
    expectBlocks(again.blockSizes, 2, lowest(SystemAudioTap::RESTING_FRAGMENT),
                 framesOf(SystemAudioTap::RESTING_FRAGMENT) * 1.1, "the next capture");
    tap.stop();
    test::processPendingEvents();  // blocks posted before stop() still point at `got`
}

}  // namespace
}  // namespace quelvo
