// Captures the system's output for a few seconds and prints, once a second,
// the level and how the blocks arrive: the numbers to look at when capture
// seems silent or late on some machine.
//
//   quelvo-capture-probe [seconds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "capture/system_audio_tap.h"

namespace {

// Gathered on the main thread from the blocks posted to it.
struct Tally {
    long blocks = 0;
    long samples = 0;
    // Starts at the largest value so that the first block replaces it; the printout shows 0 while
    // there are no blocks.
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    std::size_t largest = 0;
    double sumSquares = 0.0;

    void add(const std::vector<float>& block) {
        ++blocks;
        samples += static_cast<long>(block.size());
        smallest = std::min(smallest, block.size());
        largest = std::max(largest, block.size());
        for (float x : block) sumSquares += static_cast<double>(x) * x;
    }
};

// An rms of 1.0 gives 0 dB and 0.1 gives -20 dB.
double decibels(double rms) { return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number makes atoi return 0, which becomes one second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    quelvo::SystemAudioTap tap;
    QElapsedTimer clock;
    Tally second;
    Tally total;
    qint64 firstBlockMs = -1;
    qint64 lastBlockMs = -1;

    // Started before the tap, so the time to the first block includes the connection setup.
    clock.start();
    double rate = 0.0;
    try {
        rate = tap.start([&](std::vector<float> block) {
            // The tap calls back on its capture thread. The block moves into the posted call, so
            // the tallies are touched on the main thread alone and need no lock; the times are
            // those of its arrival there.
            quelvo::runOnMain([&, block = std::move(block)] {
                lastBlockMs = clock.elapsed();
                if (firstBlockMs < 0) firstBlockMs = lastBlockMs;
                second.add(block);
                total.add(block);
            });
        });
    } catch (const quelvo::CAError& e) {
        std::printf("%s\n", e.description().c_str());
        return 1;
    }
    std::printf("rate %.0f Hz, started in %lld ms\n", rate, static_cast<long long>(clock.elapsed()));

    int printed = 0;
    quelvo::startRepeatingTimer(&app, std::chrono::seconds(1), [&] {
        const double rms = second.samples > 0 ? std::sqrt(second.sumSquares / second.samples) : 0.0;
        std::printf("%2d s: %4ld blocks, %6ld samples, block %zu..%zu, level %.1f dBFS\n", ++printed, second.blocks,
                    second.samples, second.blocks > 0 ? second.smallest : 0, second.largest, decibels(rms));
        std::fflush(stdout);
        // Each printed line covers just the blocks since the one before, while total keeps the
        // whole run.
        second = Tally{};
        if (printed >= seconds) app.quit();
    });
    app.exec();
    tap.stop();

    // With a single block the first and last times coincide, which would leave a span of zero to
    // divide by.
    if (total.blocks < 2) {
        std::printf("%ld blocks\n", total.blocks);
        return 0;
    }
    const double flowing = (lastBlockMs - firstBlockMs) / 1000.0;
    // Blocks are counted as intervals: 11 blocks whose first and last lie one second apart make 10
    // blocks/s.
    std::printf("first block after %lld ms; then %.1f blocks/s, %.0f samples/s, mean block %.0f samples\n",
                static_cast<long long>(firstBlockMs), (total.blocks - 1) / flowing, total.samples / flowing,
                static_cast<double>(total.samples) / total.blocks);
    return 0;
}
