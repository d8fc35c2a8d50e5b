#include "analyze/batch.h"

#include "analyze/analysis.h"
#include "analyze/progress.h"
#include "analyze/raw_source.h"
#include "analyze/report.h"
#include "analyze/sndfile_source.h"
#include "console/status_line.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <new>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quelvo::analyze {

namespace {

struct Outcome {
    std::string report;  // for stdout, empty when the file failed
    std::string error;   // the reason, empty on success; with a report: a partial one
};

// What a worker tells the printing thread about one file. Written by the
// worker only; the atomics make the progress readable while it runs.
struct Slot {
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{-1};  // -1: unknown
    std::atomic<double> rate{0.0};
    std::promise<Outcome> promise;
    // Opened on the main thread, then moved out by whoever analyses it.
    std::unique_ptr<SampleSource> source;
};

// Opening runs on the main thread only: libsndfile reports a failed open
// through one process-wide error slot, so opens must not overlap. Throws
// SourceError with the reason.
std::unique_ptr<SampleSource> openSource(const std::string& path, const Options& options) {
    if (path == "-") {
        if (::isatty(STDIN_FILENO)) {
            throw SourceError("standard input is a terminal; pipe the raw samples in");
        }
        return std::make_unique<RawSource>(STDIN_FILENO, *options.rawRate);
    }
    return openAudioFile(path);
}

// Runs on a worker, which owns the source and its Analyzer to the end.
Outcome analyseSource(const std::string& path, std::unique_ptr<SampleSource> source, const Options& options,
                      Slot& slot) {
    try {
        slot.rate = source->sampleRate();
        slot.total = source->frames().value_or(-1);
        const FileResult result = analyse(
            *source, options.timeline, [&](std::int64_t done) { slot.done = done; }, options.keyMethod,
            options.tempoMethod, options.beats, options.segments);
        std::string report =
            options.json ? jsonReport(path, result, options.timeline.has_value()) : textReport(path, result);
        std::string error;
        if (result.partial) {
            error = *result.partial + "; results cover its first " +
                    clockText(static_cast<double>(result.frames) / *result.sampleRate) + " only";
        }
        return {std::move(report), std::move(error)};
    } catch (const std::bad_alloc&) {
        return {{}, "out of memory"};
    } catch (const std::exception& e) {
        // SourceError and the analyzer's rejection of a sample rate.
        return {{}, e.what()};
    }
}

// Opens file i here and starts its analysis on a thread of its own; a file
// that cannot be opened is settled at once.
void start(std::size_t i, const Options& options, std::vector<Slot>& slots, std::vector<std::jthread>& threads) {
    const std::string& path = options.files[i];
    Slot& slot = slots[i];
    slot.started = true;
    try {
        slot.source = openSource(path, options);
    } catch (const std::bad_alloc&) {
        slot.promise.set_value({{}, "out of memory"});
        return;
    } catch (const std::exception& e) {
        slot.promise.set_value({{}, e.what()});
        return;
    }
    // The source stays in the slot until the analysis takes it, so that it
    // survives a thread that could not be started.
    try {
        threads[i] = std::jthread([&path, &options, &slot] {
            slot.promise.set_value(analyseSource(path, std::move(slot.source), options, slot));
        });
    } catch (const std::exception&) {
        // No thread to be had (system_error, bad_alloc): analyse right here.
        slot.promise.set_value(analyseSource(path, std::move(slot.source), options, slot));
    }
}

std::size_t terminalWidth(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

std::string statusText(const std::vector<std::string>& files, const std::vector<Slot>& slots,
                       const std::vector<std::future<Outcome>>& futures, std::size_t finished, int terminalFd) {
    std::vector<RunningFile> running;
    for (std::size_t i = finished; i < files.size(); ++i) {
        if (!slots[i].started || futures[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            continue;
        }
        RunningFile f;
        f.name = files[i] == "-" ? "(standard input)" : std::filesystem::path(files[i]).filename().string();
        const std::int64_t done = slots[i].done;
        const std::int64_t total = slots[i].total;
        const double rate = slots[i].rate;
        if (total > 0) f.percent = static_cast<int>(std::min<std::int64_t>(99, done * 100 / total));
        if (rate > 0.0) f.seconds = static_cast<double>(done) / rate;
        running.push_back(std::move(f));
    }
    return progressLine(running, finished, files.size(), terminalWidth(terminalFd));
}

}  // namespace

int runBatch(const Options& options, std::ostream& out, std::ostream& err, bool progress, int terminalFd) {
    const std::vector<std::string>& files = options.files;
    std::vector<Slot> slots(files.size());
    std::vector<std::future<Outcome>> futures;
    for (auto& s : slots) futures.push_back(s.promise.get_future());

    // At most `jobs` files are open and being analysed at a time; the next
    // one starts as soon as the oldest has been printed.
    const std::size_t jobs = std::max<std::size_t>(1, static_cast<std::size_t>(options.jobs));
    std::size_t started = 0;
    std::vector<std::jthread> threads(files.size());  // each joined once printed

    StatusLine status(progress ? &err : nullptr);
    int exitStatus = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        while (started < files.size() && started < i + jobs) {
            start(started++, options, slots, threads);
        }
        if (progress) {
            while (futures[i].wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                status.show(statusText(files, slots, futures, i, terminalFd));
            }
        }
        const Outcome outcome = futures[i].get();
        if (threads[i].joinable()) threads[i].join();
        status.clear();
        if (!outcome.report.empty()) out << outcome.report << std::flush;
        if (!outcome.error.empty()) {
            err << "quelvo-analyze: " << displayText(files[i]) << ": " << outcome.error << '\n' << std::flush;
            exitStatus = 1;
        }
        if (progress && i + 1 < files.size()) {
            status.show(statusText(files, slots, futures, i + 1, terminalFd));
        }
    }
    status.clear();
    return exitStatus;
}

}  // namespace quelvo::analyze
