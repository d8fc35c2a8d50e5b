// The one observable state object of the application.
//
// Holds every text, number and flag that the window and the tray item show,
// owns the capture, the analysis queue ("quelvo.analysis"), the current
// analyzer and the 0.15 s poll timer, and turns analysis results into display
// texts. Lives on the main thread: every field is read and written there.
//
// Data path: capture thread (mono block) -> analysis queue (Analyzer::feed,
// then publishes a ResultSnapshot) -> poll every 0.15 s on the main thread
// takes the newest -> apply() -> changed() -> views.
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
#include "model/key_settler.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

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

class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY changed)
    Q_PROPERTY(QString keySub READ keySub WRITE setKeySub NOTIFY changed)
    Q_PROPERTY(double keyConf READ keyConf WRITE setKeyConf NOTIFY changed)
    Q_PROPERTY(QString bpmText READ bpmText WRITE setBpmText NOTIFY changed)
    Q_PROPERTY(QString bpmSub READ bpmSub WRITE setBpmSub NOTIFY changed)
    Q_PROPERTY(double bpmConf READ bpmConf WRITE setBpmConf NOTIFY changed)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing WRITE setCapturing NOTIFY changed)
    Q_PROPERTY(bool showPermissionHint READ showPermissionHint WRITE setShowPermissionHint NOTIFY changed)
    Q_PROPERTY(float level READ level WRITE setLevel NOTIFY changed)
    Q_PROPERTY(QList<double> chroma READ chroma WRITE setChroma NOTIFY changed)
    Q_PROPERTY(QList<int> scale READ scale WRITE setScale NOTIFY changed)
    Q_PROPERTY(double tempoMul READ tempoMul WRITE setTempoMul NOTIFY changed)
    Q_PROPERTY(bool onTop READ onTop WRITE setOnTop NOTIFY changed)
    Q_PROPERTY(bool preciseKey READ preciseKey WRITE setPreciseKey NOTIFY changed)
    Q_PROPERTY(QString menuText READ menuText WRITE setMenuText NOTIFY changed)
    Q_PROPERTY(QString tuneText READ tuneText WRITE setTuneText NOTIFY changed)
    Q_PROPERTY(QString tuneSub READ tuneSub WRITE setTuneSub NOTIFY changed)
    Q_PROPERTY(QVariant tuneCents READ tuneCentsVariant NOTIFY changed)
    Q_PROPERTY(QString camelotText READ camelotText WRITE setCamelotText NOTIFY changed)
    Q_PROPERTY(QString altText READ altText WRITE setAltText NOTIFY changed)
    Q_PROPERTY(QString bpmValue READ bpmValue WRITE setBpmValue NOTIFY changed)
    Q_PROPERTY(bool bpmStable READ bpmStable WRITE setBpmStable NOTIFY changed)
    Q_PROPERTY(QString tuneHz READ tuneHz WRITE setTuneHz NOTIFY changed)
    Q_PROPERTY(QString tuneCentsText READ tuneCentsText WRITE setTuneCentsText NOTIFY changed)
    Q_PROPERTY(StatusKind statusKind READ statusKind WRITE setStatusKind NOTIFY changed)

public:
    // Kind of the status pill. QML needs enum values in upper case.
    enum class StatusKind { Listening, Analyzing, Waiting, Error };
    Q_ENUM(StatusKind)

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
        std::optional<BPMResult> bpm;  // as found, without the multiplier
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
    // Whether a running capture has delivered nothing for too long.
    bool stalled() const { return stalled_; }
    // Turns one result snapshot into the display fields. A snapshot older
    // than the last reset (an earlier generation) changes nothing. The
    // precise key is shown through a KeySettler, by this model's clock.
    void apply(const ResultSnapshot& snapshot);
    // Sets every visible, non-popup top-level window to stay on top or not.
    void applyOnTop();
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
    const std::optional<KeyResult>& lastKey() const { return lastKey_; }
    const std::optional<BPMResult>& lastBPM() const { return lastBPM_; }

    // Published fields.
    QString keyText() const { return keyText_; }
    void setKeyText(const QString& v);
    QString keySub() const { return keySub_; }
    void setKeySub(const QString& v);
    double keyConf() const { return keyConf_; }
    void setKeyConf(double v);
    QString bpmText() const { return bpmText_; }
    void setBpmText(const QString& v);
    QString bpmSub() const { return bpmSub_; }
    void setBpmSub(const QString& v);
    double bpmConf() const { return bpmConf_; }
    void setBpmConf(double v);
    QString status() const { return status_; }
    void setStatus(const QString& v);
    bool capturing() const { return capturing_; }
    void setCapturing(bool v);
    bool showPermissionHint() const { return showPermissionHint_; }
    void setShowPermissionHint(bool v);
    float level() const { return level_; }
    void setLevel(float v);
    QList<double> chroma() const { return chroma_; }
    // Always twelve values: a list of another length is ignored.
    void setChroma(const QList<double>& v);
    QList<int> scale() const { return scale_; }
    void setScale(const QList<int>& v);
    double tempoMul() const { return tempoMul_; }
    void setTempoMul(double v);
    bool onTop() const { return onTop_; }
    void setOnTop(bool v);
    // Which key estimator the key texts come from: the precise one, or the
    // standard one (the default). Remembered between runs; switching keeps
    // capture running and reports what the other estimator has gathered.
    bool preciseKey() const { return preciseKey_; }
    void setPreciseKey(bool v);
    QString menuText() const { return menuText_; }
    void setMenuText(const QString& v);
    QString tuneText() const { return tuneText_; }
    void setTuneText(const QString& v);
    QString tuneSub() const { return tuneSub_; }
    void setTuneSub(const QString& v);
    std::optional<double> tuneCents() const { return tuneCents_; }
    QVariant tuneCentsVariant() const { return tuneCents_ ? QVariant(*tuneCents_) : QVariant(); }
    void setTuneCents(std::optional<double> v);
    QString camelotText() const { return camelotText_; }
    void setCamelotText(const QString& v);
    QString altText() const { return altText_; }
    void setAltText(const QString& v);
    QString bpmValue() const { return bpmValue_; }
    void setBpmValue(const QString& v);
    bool bpmStable() const { return bpmStable_; }
    void setBpmStable(bool v);
    QString tuneHz() const { return tuneHz_; }
    void setTuneHz(const QString& v);
    QString tuneCentsText() const { return tuneCentsText_; }
    void setTuneCentsText(const QString& v);
    StatusKind statusKind() const { return statusKind_; }
    void setStatusKind(StatusKind v);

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
    void setStatusPair(const QString& text, StatusKind kind);
    void pickFragment();

    // Texts shown while nothing is known (also what reset() brings back).
    static inline const QString NO_VALUE = QStringLiteral("\u2014");
    static inline const QString NO_MENU_TEXT = QStringLiteral("\u266A \u2014");
    static inline const QString NO_TUNE_TEXT = QStringLiteral("A = \u2014");

    // Published fields with their initial values.
    QString keyText_ = NO_VALUE;
    QString keySub_;
    double keyConf_ = 0.0;
    QString bpmText_ = NO_VALUE;
    QString bpmSub_;
    double bpmConf_ = 0.0;
    QString status_ = QStringLiteral("Starting\u2026");
    bool capturing_ = false;
    bool showPermissionHint_ = false;
    float level_ = 0.0f;
    QList<double> chroma_ = QList<double>(12, 0.0);
    QList<int> scale_;
    double tempoMul_ = 1.0;
    bool onTop_ = false;
    bool preciseKey_ = false;
    QString menuText_ = NO_MENU_TEXT;
    QString tuneText_ = NO_TUNE_TEXT;
    QString tuneSub_;
    std::optional<double> tuneCents_;
    QString camelotText_;
    QString altText_;
    QString bpmValue_ = NO_VALUE;
    bool bpmStable_ = false;
    QString tuneHz_;
    QString tuneCentsText_;
    StatusKind statusKind_ = StatusKind::Waiting;

    // Private working state. The queue is declared before the tap so that the
    // tap (and with it every block callback) is gone before the queue stops.
    std::unique_ptr<SerialQueue> aq_;
    std::unique_ptr<SystemAudioTap> tap_;
    std::shared_ptr<Analyzer> analyzer_;
    std::shared_ptr<Feed> feed_;  // its contents belong to the analysis queue
    QTimer* timer_ = nullptr;
    DefaultOutputListener* listener_ = nullptr;
    std::optional<KeyResult> lastKey_;
    std::optional<BPMResult> lastBPM_;
    KeySettler settler_;                     // the precise key shown, steadied
    std::int64_t firstFreshGeneration_ = 0;  // of the current analyzer since its last reset
    std::string loggedFailure_;              // the last start failure written to the log
    bool heardAudio_ = false;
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
