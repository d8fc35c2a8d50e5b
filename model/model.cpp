#include "model/model.h"

#include "capture/ca_error.h"
#include "capture/default_output_listener.h"
#include "capture/log.h"
#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "capture/system_audio_tap.h"
#include "engine/analyzer.h"
#include "model/settings.h"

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

// The analyzer that incoming blocks are fed to. Each start makes a new one;
// it is written once and read only on the analysis queue, so the capture
// thread never touches a model field.
struct AnalyzerHolder {
    std::shared_ptr<Analyzer> analyzer;
};

}  // namespace

Model::Model(QObject* parent)
    : QObject(parent),
      aq_(std::make_unique<SerialQueue>("quelvo.analysis")),
      tap_(std::make_unique<SystemAudioTap>()),
      clock_(monotonicSeconds) {
    preciseKey_ = storedPreciseKey();
    startedAt_ = clock_();
    // Capture follows the default output: a new default sink, or a sound
    // server that came back, restarts it while it runs.
    listener_ = new DefaultOutputListener(this);
    connect(listener_, &DefaultOutputListener::defaultOutputChanged, this, [this] {
        if (capturing_) {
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
    auto holder = std::make_shared<AnalyzerHolder>();
    SerialQueue* queue = aq_.get();
    auto onBlock = [holder, queue](std::vector<float> block) {
        queue->async([holder, block = std::move(block)] {
            if (holder->analyzer) {
                holder->analyzer->feed(block);
            }
        });
    };

    std::shared_ptr<Analyzer> fresh;
    std::string failure;
    try {
        const double sr = tap_->start(std::move(onBlock));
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
        firstFreshGeneration_ = fresh->generation();
        aq_->sync([holder, fresh] { holder->analyzer = fresh; });
        analyzer_ = fresh;
        setCapturing(true);
        startedAt_ = clock_();
        setStatusPair(QStringLiteral("Listening"), StatusKind::Listening);
    } else {
        setCapturing(false);
        setStatusPair(QStringLiteral("No audio access"), StatusKind::Error);
        setShowPermissionHint(true);
    }

    if (!timer_) {
        timer_ = startRepeatingTimer(this, std::chrono::milliseconds(150), [this] { poll(); });
    }
}

void Model::poll() {
    if (!analyzer_) {
        return;
    }
    std::shared_ptr<Analyzer> analyzer = analyzer_;
    QPointer<Model> self(this);
    aq_->async([analyzer, self] {
        const ResultSnapshot snapshot = analyzer->snapshot();
        runOnMain([self, snapshot] {
            if (self) {
                self->apply(snapshot);
            }
        });
    });
}

void Model::reset() {
    lastKey_.reset();
    lastBPM_.reset();
    setTempoMul(1.0);
    if (analyzer_) {
        // Waits for the queue (a few blocks of work at most) so that the new
        // generation is known before any result copied earlier arrives.
        std::shared_ptr<Analyzer> analyzer = analyzer_;
        std::int64_t generation = 0;
        aq_->sync([analyzer, &generation] {
            analyzer->reset();
            generation = analyzer->generation();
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
    emit changed();
    storePreciseKey(v);
    if (analyzer_) {
        std::shared_ptr<Analyzer> analyzer = analyzer_;
        aq_->async([analyzer, method = keyMethod(v)] { analyzer->setKeyMethod(method); });
    }
}

void Model::setOnTop(bool v) {
    onTop_ = v;
    emit changed();
    applyOnTop();
}

}  // namespace quelvo
