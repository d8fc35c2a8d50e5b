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
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace quelvo {

namespace {

KeyMethod keyMethod(bool precise) { return precise ? KeyMethod::Precise : KeyMethod::Standard; }
TempoMethod tempoMethod(bool precise) { return precise ? TempoMethod::Precise : TempoMethod::Standard; }

// Developer aid: with QUELVO_PRINT_SHOWN set, each change of the key or tempo
// shown goes to standard error as "shown SECONDS KEY BPM", SECONDS being the
// wall clock (seconds since the epoch), so that a script can time what the
// window shows against other programs' events.
void printShown(const Display& was, const Display& now) {
    static const bool on = std::getenv("QUELVO_PRINT_SHOWN") != nullptr;
    if (!on || (was.keyText == now.keyText && was.bpmValue == now.bpmValue)) {
        return;
    }
    using namespace std::chrono;
    const double now_s = duration<double>(system_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "shown %.3f %s %s\n", now_s, qUtf8Printable(now.keyText), qUtf8Printable(now.bpmValue));
}

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<Model::Beat> newestBeat(const Analyzer& a) {
    const auto beats = a.beats();
    if (beats.empty() || !a.bpm()) {
        return std::nullopt;
    }
    return Model::Beat{beats.back(), a.beatClock()};
}

}  // namespace

// What one poll reads: the analyzer's results, how many blocks the capture
// had delivered when they were copied, and the newest beat.
struct Model::Published {
    ResultSnapshot snapshot;
    std::int64_t blocks = 0;
    std::optional<Beat> beat;
};

// The analyzer that incoming blocks are fed to, and how many came. Each start
// makes a new one; `analyzer` and `blocks` are touched only on the analysis
// queue, so the capture thread never touches a model field. After each block
// (and each reset or switch of the estimators) the queue publishes the
// results, and the poll on the main thread takes the newest: neither thread
// waits for, or wakes, the other.
struct Model::Feed {
    std::shared_ptr<Analyzer> analyzer;
    std::int64_t blocks = 0;
    Latest<Published> results;

    void publish() { results.publish({analyzer->snapshot(), blocks, newestBeat(*analyzer)}); }
};

Model::Model(QObject* parent)
    : StatusKinds(parent),
      aq_(std::make_unique<SerialQueue>("quelvo.analysis")),
      tap_(std::make_unique<SystemAudioTap>()),
      clock_(monotonicSeconds) {
    preciseAnalysis_ = storedPreciseAnalysis();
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
        // Not shared yet. Both key and both tempo estimators run from the
        // start, so the switch is instant.
        fresh->setKeyMethod(KeyMethod::Precise);
        fresh->setKeyMethod(keyMethod(preciseAnalysis_));
        fresh->setTempoMethod(TempoMethod::Precise);
        fresh->setTempoMethod(tempoMethod(preciseAnalysis_));
        // A new piece without a gap or an announcement restarts the analysis.
        fresh->setChangeDetection(true);
        fresh->trackBeats();
        firstFreshGeneration_ = fresh->generation();
        aq_->sync([holder, fresh] {
            holder->analyzer = fresh;
            holder->publish();
        });
        analyzer_ = fresh;
        feed_ = holder;
        blocksSeen_ = 0;
        stalled_ = false;
        capturing_ = true;
        startedAt_ = clock_();
        lastBlockAt_ = startedAt_;
        showStatus(QStringLiteral("Listening"), StatusKind::Listening, false);
    } else {
        capturing_ = false;
        Display d = display_;
        d.level = 0.0f;
        d.status = QStringLiteral("No audio access");
        d.statusKind = StatusKind::Error;
        d.showPermissionHint = true;
        setDisplay(d);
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
    // Like the results, a beat copied before the last reset is forgotten,
    // and a stalled capture's is that of before the stall.
    if (!stalled_ && newest.snapshot.generation >= firstFreshGeneration_ && newest.beat != beat_) {
        beat_ = newest.beat;
        emit changed();
    }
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
            showStatus(QStringLiteral("Waiting for audio"), StatusKind::Waiting, true);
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
    capturing_ = false;
    showStatus(QStringLiteral("Waiting for audio"), StatusKind::Waiting, true);
}

void Model::reset() {
    settler_.reset();
    // What was heard stays heard: the permission hint does not come back.
    const bool heard = held_.heardAudio;
    held_ = Held();
    held_.heardAudio = heard;
    beat_.reset();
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
    setDisplay(withoutResults(display_));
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
        st.key = held_.key;
    }
    if (!st.bpm) {
        st.bpm = held_.bpm;
    }
    if (!st.tuningCents) {
        st.tuningCents = held_.tuningCents;
    }
    return st;
}

void Model::apply(const ResultSnapshot& snapshot) {
    // Copied before the last reset: it would bring forgotten results back.
    if (snapshot.generation < firstFreshGeneration_) {
        return;
    }
    ResultSnapshot s = snapshot;
    if (preciseAnalysis_) {
        s.key = settler_.update(clock_(), snapshot.key);
    }
    const Circumstances c{tempoMul_, capturing_, clock_() - startedAt_ > PERMISSION_HINT_DELAY};
    const Display next = nextDisplay(display_, s, held_, c);
    held_ = hold(held_, s);
    setDisplay(next);
}

void Model::showStatus(const QString& text, StatusKind kind, bool silent) {
    Display d = display_;
    d.status = text;
    d.statusKind = kind;
    if (silent) {
        d.level = 0.0f;
    }
    setDisplay(d);
}

void Model::setDisplay(const Display& d) {
    const QList<double> bars = display_.chroma;
    printShown(display_, d);
    display_ = d;
    // The bars read entries 0..11; a list of any other length would break them.
    if (display_.chroma.size() != 12) {
        display_.chroma = bars;
    }
    emit changed();
}

void Model::setTempoMul(double v) {
    tempoMul_ = v;
    emit changed();
}

void Model::setPreciseAnalysis(bool v) {
    preciseAnalysis_ = v;
    settler_.reset();
    emit changed();
    storePreciseAnalysis(v);
    if (analyzer_) {
        std::shared_ptr<Feed> feed = feed_;
        aq_->async([feed, v] {
            feed->analyzer->setKeyMethod(keyMethod(v));
            feed->analyzer->setTempoMethod(tempoMethod(v));
            feed->publish();
        });
    }
}

void Model::setOnTop(bool v) {
    onTop_ = v;
    emit changed();
    storeOnTop(v);
}

}  // namespace quelvo
