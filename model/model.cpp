#include "model/model.h"

#include "capture/ca_error.h"
#include "capture/default_output_listener.h"
#include "capture/log.h"
#include "capture/system_audio_tap.h"
#include "engine/analyzer.h"
#include "model/settings.h"
#include "threads/latest.h"
#include "threads/main_thread.h"
#include "threads/serial_queue.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <string>

namespace quelvo {

namespace {

KeyMethod keyMethod(bool precise) { return precise ? KeyMethod::Precise : KeyMethod::Standard; }

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// What one poll reads: the analyzer's results and how many blocks the
// capture had delivered when they were copied.
struct Model::Published {
    ResultSnapshot snapshot;
    std::int64_t blocks = 0;
};

// The analyzer that incoming blocks are fed to, and how many came. Each start
// makes a new one; `analyzer` and `blocks` are touched only on the analysis
// queue, so the capture thread never touches a model field. After each block
// (and each reset or switch of the key estimator) the queue publishes the
// results, and the poll on the main thread takes the newest: neither thread
// waits for, or wakes, the other.
struct Model::Feed {
    std::shared_ptr<Analyzer> analyzer;
    std::int64_t blocks = 0;
    Latest<Published> results;

    void publish() { results.publish({analyzer->snapshot(), blocks}); }
};

Model::Model(QObject* parent)
    : QObject(parent),
      aq_(std::make_unique<SerialQueue>("quelvo.analysis")),
      tap_(std::make_unique<SystemAudioTap>()),
      clock_(monotonicSeconds) {
    preciseKey_ = storedPreciseKey();
    onTop_ = storedOnTop();
    startedAt_ = clock_();
    // Capture follows the default output: a new default sink, or a sound
    // server that came back, restarts it, also after a failed start or a lost
    // capture. A new sink is a chance for a capture that found none.
    listener_ = new DefaultOutputListener(this);
    connect(listener_, &DefaultOutputListener::defaultOutputChanged, this, [this] {
        if (activated_) {
            start();
        }
    });
    connect(listener_, &DefaultOutputListener::sinkAppeared, this, [this] {
        if (activated_ && !capturing_) {
            start();
        }
    });
}

Model::~Model() {
    // No block may reach the analysis queue once it is gone.
    tap_->stop();
}

void Model::setClock(Clock clock) {
    clock_ = std::move(clock);
    startedAt_ = clock_();
}

void Model::activate() {
    if (snapshotMode_ || activated_) {
        return;
    }
    activated_ = true;
    start();
}

void Model::start() {
    ++starts_;
    const int startNumber = starts_;
    auto holder = std::make_shared<Feed>();
    SerialQueue* queue = aq_.get();
    auto onBlock = [holder, queue](std::vector<float> block) {
        queue->async([holder, block = std::move(block)] {
            ++holder->blocks;
            if (holder->analyzer) {
                holder->analyzer->feed(block);
                holder->publish();
            }
        });
    };
    QPointer<Model> self(this);
    auto onEnd = [self, startNumber](std::string reason) {
        runOnMain([self, startNumber, reason = std::move(reason)] {
            if (self) {
                self->captureEnded(startNumber, reason);
            }
        });
    };

    // A fresh analyzer has heard no silence yet.
    quiet_ = false;
    pickFragment();
    std::shared_ptr<Analyzer> fresh;
    std::string failure;
    try {
        const double sr = tap_->start(std::move(onBlock), std::move(onEnd));
        fresh = std::make_shared<Analyzer>(sr);
    } catch (const CAError& e) {
        failure = e.description() + ": " + e.reason();
    } catch (const std::invalid_argument& e) {
        // A sink whose rate the analyzer cannot take (a few hertz) is a
        // capture that cannot work: stop it and fail like any other start.
        tap_->stop();
        failure = e.what();
    }
    // The user sees one status for every failure; the reason goes to the log,
    // once for as long as the same failure repeats.
    if (!failure.empty() && failure != loggedFailure_) {
        qCWarning(lcCapture, "capture could not start: %s", failure.c_str());
    }
    loggedFailure_ = failure;
    if (fresh) {
        // Not shared yet. Both estimators run, so the switch is instant.
        fresh->setKeyMethod(KeyMethod::Precise);
        fresh->setKeyMethod(keyMethod(preciseKey_));
        // A new piece without a gap or an announcement restarts the analysis.
        fresh->setChangeDetection(true);
        firstFreshGeneration_ = fresh->generation();
        aq_->sync([holder, fresh] {
            holder->analyzer = fresh;
            holder->publish();
        });
        analyzer_ = fresh;
        feed_ = holder;
        blocksSeen_ = 0;
        stalled_ = false;
        setCapturing(true);
        startedAt_ = clock_();
        lastBlockAt_ = startedAt_;
        setStatusPair(QStringLiteral("Listening"), StatusKind::Listening);
    } else {
        setCapturing(false);
        setLevel(0.0f);
        setStatusPair(QStringLiteral("No audio access"), StatusKind::Error);
        setShowPermissionHint(true);
    }

    if (!timer_) {
        timer_ = startRepeatingTimer(this, std::chrono::milliseconds(150), [this] { poll(); });
    }
}

void Model::poll() {
    // Without a running capture nothing new arrives: the held texts stay.
    if (!analyzer_ || !capturing_) {
        return;
    }
    const Published& newest = feed_->results.newest();
    received(newest.snapshot, newest.blocks);
}

void Model::received(const ResultSnapshot& s, std::int64_t blocks) {
    const double now = clock_();
    if (blocks != blocksSeen_) {
        blocksSeen_ = blocks;
        lastBlockAt_ = now;
        stalled_ = false;
    } else if (!stalled_) {
        // A frozen server sends nothing and reports nothing: only the
        // missing blocks tell.
        const double limit = blocksSeen_ == 0 ? FIRST_BLOCK_SECONDS : STALL_SECONDS;
        if (now - lastBlockAt_ > limit) {
            stalled_ = true;
            qCWarning(lcCapture, "capture stalled: no audio from the sound server for %.1f s", now - lastBlockAt_);
            setLevel(0.0f);
            setStatusPair(QStringLiteral("Waiting for audio"), StatusKind::Waiting);
        }
    }
    // A stalled capture's results are those of before the stall.
    if (!stalled_) {
        apply(s);
        quiet_ = s.silentSeconds > QUIET_SECONDS;
        pickFragment();
    }
}

void Model::setWatched(bool watched) {
    watched_ = watched;
    pickFragment();
}

void Model::pickFragment() {
    tap_->setFragment(watched_ && !quiet_ ? SystemAudioTap::FRAGMENT : SystemAudioTap::RESTING_FRAGMENT);
}

std::chrono::milliseconds Model::captureFragment() const { return tap_->fragment(); }

void Model::captureEnded(int startNumber, const std::string& reason) {
    if (startNumber != starts_ || !capturing_) {
        return;  // a capture already replaced by a newer start
    }
    qCWarning(lcCapture, "capture ended: %s", reason.c_str());
    // Whatever the next start fails with is news again.
    loggedFailure_.clear();
    tap_->stop();
    stalled_ = false;
    setCapturing(false);
    setLevel(0.0f);
    setStatusPair(QStringLiteral("Waiting for audio"), StatusKind::Waiting);
}

void Model::reset() {
    settler_.reset();
    lastKey_.reset();
    lastBPM_.reset();
    setTempoMul(1.0);
    if (analyzer_) {
        // Waits for the queue (a few blocks of work at most), so that the new
        // generation is known and the reset results are the newest published
        // before the next poll.
        std::shared_ptr<Feed> feed = feed_;
        std::int64_t generation = 0;
        aq_->sync([feed, &generation] {
            feed->analyzer->reset();
            feed->publish();
            generation = feed->analyzer->generation();
        });
        firstFreshGeneration_ = generation;
    }
    setKeyText(NO_VALUE);
    setKeySub(QString());
    setKeyConf(0.0);
    setBpmText(NO_VALUE);
    setBpmSub(QString());
    setBpmConf(0.0);
    setScale({});
    setMenuText(NO_MENU_TEXT);
    setTuneText(NO_TUNE_TEXT);
    setTuneSub(QString());
    setTuneCents(std::nullopt);
    setCamelotText(QString());
    setAltText(QString());
    setBpmValue(NO_VALUE);
    setBpmStable(false);
    setTuneHz(QString());
    setTuneCentsText(QString());
    setChroma(QList<double>(12, 0.0));
}

Model::Standing Model::standing() const {
    Standing st;
    if (analyzer_) {
        std::shared_ptr<Feed> feed = feed_;
        aq_->sync([feed, &st] {
            const Analyzer& a = *feed->analyzer;
            st.key = a.key();
            st.preciseKey = a.preciseKey() ? a.preciseKey()->key() : std::nullopt;
            st.bpm = a.bpm();
            st.tuningCents = a.tuningCents();
        });
    }
    if (!st.key) {
        st.key = lastKey_;
    }
    if (!st.bpm) {
        st.bpm = lastBPM_;
    }
    if (!st.tuningCents) {
        st.tuningCents = tuneCents_;
    }
    return st;
}

void Model::setStatusPair(const QString& text, StatusKind kind) {
    setStatus(text);
    setStatusKind(kind);
}

// Every setter announces the assignment, whether or not the value changed.
#define QUELVO_SETTER(Name, Type, field) \
    void Model::Name(Type v) {           \
        field = v;                       \
        emit changed();                  \
    }

QUELVO_SETTER(setKeyText, const QString&, keyText_)
QUELVO_SETTER(setKeySub, const QString&, keySub_)
QUELVO_SETTER(setKeyConf, double, keyConf_)
QUELVO_SETTER(setBpmText, const QString&, bpmText_)
QUELVO_SETTER(setBpmSub, const QString&, bpmSub_)
QUELVO_SETTER(setBpmConf, double, bpmConf_)
QUELVO_SETTER(setStatus, const QString&, status_)
QUELVO_SETTER(setCapturing, bool, capturing_)
QUELVO_SETTER(setShowPermissionHint, bool, showPermissionHint_)
QUELVO_SETTER(setLevel, float, level_)
QUELVO_SETTER(setScale, const QList<int>&, scale_)
QUELVO_SETTER(setTempoMul, double, tempoMul_)
QUELVO_SETTER(setMenuText, const QString&, menuText_)
QUELVO_SETTER(setTuneText, const QString&, tuneText_)
QUELVO_SETTER(setTuneSub, const QString&, tuneSub_)
QUELVO_SETTER(setTuneCents, std::optional<double>, tuneCents_)
QUELVO_SETTER(setCamelotText, const QString&, camelotText_)
QUELVO_SETTER(setAltText, const QString&, altText_)
QUELVO_SETTER(setBpmValue, const QString&, bpmValue_)
QUELVO_SETTER(setBpmStable, bool, bpmStable_)
QUELVO_SETTER(setTuneHz, const QString&, tuneHz_)
QUELVO_SETTER(setTuneCentsText, const QString&, tuneCentsText_)
QUELVO_SETTER(setStatusKind, StatusKind, statusKind_)

#undef QUELVO_SETTER

void Model::setChroma(const QList<double>& v) {
    // The bars read entries 0..11; a list of any other length would break them.
    if (v.size() != 12) {
        return;
    }
    chroma_ = v;
    emit changed();
}

void Model::setPreciseKey(bool v) {
    preciseKey_ = v;
    settler_.reset();
    emit changed();
    storePreciseKey(v);
    if (analyzer_) {
        std::shared_ptr<Feed> feed = feed_;
        aq_->async([feed, method = keyMethod(v)] {
            feed->analyzer->setKeyMethod(method);
            feed->publish();
        });
    }
}

void Model::setOnTop(bool v) {
    onTop_ = v;
    emit changed();
    storeOnTop(v);
    applyOnTop();
}

}  // namespace quelvo
