// The one observable state object of the application.
//
// Owns the capture, the analysis queue ("quelvo.analysis"), the current
// analyzer and the 0.15 s poll timer, and publishes what the window and the
// tray item show: the Display (model/display.h), and the settings that the
// views write (tempo multiplier, keep on top, precise analysis). Lives on the
// main thread: every field is read and written there.
//
// Data path: capture thread (mono block) -> analysis queue (Analyzer::feed,
// then publishes a ResultSnapshot) -> poll every 0.15 s on the main thread
// takes the newest -> apply() -> nextDisplay() -> changed() -> views.
//
// Every assignment to a published field emits changed() once, also when the
// value is the same; views re-read the model after it.
//
// Capture that ends (the server went away, the sink was removed) or stalls
// (no data for STALL_SECONDS, e.g. a frozen server) shows "Waiting for
// audio"; the held key, tempo and tuning texts stay as the last known values.
// Once activated, the model starts capture again whenever the server comes
// back, the default sink changes, or a sink appears while nothing captures.
#pragma once

#include "engine/results.h"
#include "model/display.h"
#include "model/key_settler.h"
#include "model/status_kind.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace quelvo {

class Analyzer;
class DefaultOutputListener;
class SerialQueue;
class SystemAudioTap;

class Model : public StatusKinds {
    Q_OBJECT
    Q_PROPERTY(double tempoMul READ tempoMul WRITE setTempoMul NOTIFY changed)
    Q_PROPERTY(bool onTop READ onTop WRITE setOnTop NOTIFY changed)
    Q_PROPERTY(bool preciseAnalysis READ preciseAnalysis WRITE setPreciseAnalysis NOTIFY changed)

public:
    // Seconds on a monotonic clock; replaceable so tests can move time.
    using Clock = std::function<double()>;

    explicit Model(QObject* parent = nullptr);
    ~Model() override;

    // Starts capture the first time the window is shown; later calls, and
    // every call in snapshot mode, do nothing.
    Q_INVOKABLE void activate();
    // Forgets the held key, tempo and tuning and clears their texts; capture
    // goes on. The analyzer is reset on the analysis queue.
    Q_INVOKABLE void reset();
    // The results as they stand, with both key estimators' keys, for the
    // record of a track that ends: the held key and tempo where the analyzer
    // has none (after a silence). Waits for the analysis queue.
    struct Standing {
        std::optional<KeyResult> key;  // of the estimator shown
        std::optional<KeyResult> preciseKey;
        std::optional<BPMResult> bpm;  // of the estimator shown, as found, without the multiplier
        std::optional<double> tuningCents;
    };
    Standing standing() const;
    // Starts capture, or restarts it with a fresh analyzer. Never throws: a
    // failure shows "No audio access".
    void start();
    // Seconds without a single block from a running capture after which it
    // counts as stalled (after a start, the first block may take longer).
    static constexpr double STALL_SECONDS = 2.0;
    static constexpr double FIRST_BLOCK_SECONDS = 4.0;
    // Seconds after a start without an audible block before the display
    // suggests that capture is not allowed to hear anything.
    static constexpr double PERMISSION_HINT_DELAY = 4.0;
    // Whether a running capture has delivered nothing for too long.
    bool stalled() const { return stalled_; }
    // Turns one result snapshot into the display. A snapshot older than the
    // last reset (an earlier generation) changes nothing. The precise key is
    // shown through a KeySettler, by this model's clock.
    void apply(const ResultSnapshot& snapshot);
    // Whether anybody can see the live values (the bars, the level) move; the
    // window tells, true until it does. While nobody can, or while nothing
    // has been heard for QUIET_SECONDS, capture runs on longer fragments:
    // every text comes out the same, the display just learns of new sound up
    // to one such fragment later, for far fewer wakeups.
    void setWatched(bool watched);
    static constexpr double QUIET_SECONDS = 2.0;
    // The fragment length capture is asked for now, for tests.
    std::chrono::milliseconds captureFragment() const;

    // Replaces the clock; the start time is taken anew from it.
    void setClock(Clock clock);
    bool snapshotMode() const { return snapshotMode_; }
    void setSnapshotMode(bool on) { snapshotMode_ = on; }
    bool hasAnalyzer() const { return analyzer_ != nullptr; }
    // The analyzer of the current capture, for tests: compare, never call.
    const Analyzer* currentAnalyzer() const { return analyzer_.get(); }
    bool hasTimer() const { return timer_ != nullptr; }
    int starts() const { return starts_; }
    // Whether capture runs; start() and the end of capture set it, tests set
    // it to stand for a running capture.
    bool capturing() const { return capturing_; }
    void setCapturing(bool v) { capturing_ = v; }
    // The newest beat, for a view that follows the beat (none does yet): when
    // it sounded and the end of the newest sound analysed, both in seconds of
    // sound since the analysis started (engine/beat_tracker.h); the next
    // beats follow at the tempo's period. None before the first tempo, and
    // after a reset or a long silence until the tempo is back.
    struct Beat {
        double at = 0.0;
        double heardUntil = 0.0;
        bool operator==(const Beat&) const = default;
    };
    const std::optional<Beat>& beat() const { return beat_; }
    const std::optional<KeyResult>& lastKey() const { return held_.key; }
    const std::optional<BPMResult>& lastBPM() const { return held_.bpm; }

    // Published fields.
    const Display& display() const { return display_; }
    // Chroma is always twelve values: a display with another number keeps
    // the bars shown.
    void setDisplay(const Display& d);
    double tempoMul() const { return tempoMul_; }
    void setTempoMul(double v);
    // Whether the windows stay on top of others; the window host applies it.
    bool onTop() const { return onTop_; }
    void setOnTop(bool v);
    // Which estimators the key and tempo texts come from: the precise ones,
    // or the standard ones (the default). Remembered between runs; switching
    // keeps capture running and reports what the other estimators have
    // gathered.
    bool preciseAnalysis() const { return preciseAnalysis_; }
    void setPreciseAnalysis(bool v);

signals:
    void changed();

private:
    struct Published;
    struct Feed;
    void poll();
    // One poll's results: `blocks` is how many blocks the current capture had
    // delivered when they were copied.
    void received(const ResultSnapshot& s, std::int64_t blocks);
    // The capture of start number `startNumber` ended by itself.
    void captureEnded(int startNumber, const std::string& reason);
    // Shows a status that no results decide; capture that ended or stalled
    // also drops the level.
    void showStatus(const QString& text, StatusKind kind, bool silent);
    void pickFragment();

    Display display_;
    std::optional<Beat> beat_;
    double tempoMul_ = 1.0;
    bool onTop_ = false;
    bool preciseAnalysis_ = false;

    // Private working state. The queue is declared before the tap so that the
    // tap (and with it every block callback) is gone before the queue stops.
    std::unique_ptr<SerialQueue> aq_;
    std::unique_ptr<SystemAudioTap> tap_;
    std::shared_ptr<Analyzer> analyzer_;
    std::shared_ptr<Feed> feed_;  // its contents belong to the analysis queue
    QTimer* timer_ = nullptr;
    DefaultOutputListener* listener_ = nullptr;
    Held held_;                              // the estimates the display holds on to
    KeySettler settler_;                     // the precise key shown, steadied
    std::int64_t firstFreshGeneration_ = 0;  // of the current analyzer since its last reset
    std::string loggedFailure_;              // the last start failure written to the log
    bool capturing_ = false;
    std::int64_t blocksSeen_ = 0;  // of the current capture, as of the last poll
    double lastBlockAt_ = 0.0;     // when blocksSeen_ last grew (or capture started)
    bool stalled_ = false;
    bool watched_ = true;
    bool quiet_ = false;  // nothing heard for QUIET_SECONDS, as of the last poll
    Clock clock_;
    double startedAt_ = 0.0;
    bool activated_ = false;
    bool snapshotMode_ = false;
    int starts_ = 0;
};

}  // namespace quelvo
