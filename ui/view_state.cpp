#include "ui/view_state.h"

#include <QAbstractEventDispatcher>

#include <cmath>
#include <utility>

namespace quelvo {

namespace {

// Equal values need no notification. A NaN bar equals a NaN bar: it shows the
// same stub, and would otherwise count as a change on every poll.
bool same(const QList<double>& a, const QList<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(std::isnan(a[i]) && std::isnan(b[i]))) {
            return false;
        }
    }
    return true;
}

template <typename T>
bool same(const T& a, const T& b) {
    return a == b;
}

}  // namespace

ViewState::ViewState(QObject* parent) : QObject(parent) {}

ViewState::ViewState(Model& model, QObject* parent) : QObject(parent) { setModel(&model); }

void ViewState::setModel(Model* model) {
    if (model == model_) {
        return;
    }
    if (model_) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    if (model_) {
        connect(model_, &Model::changed, this, &ViewState::modelAnnounced);
    }
    emit modelChanged();
    refresh();
}

void ViewState::modelAnnounced() {
    if (!seen_ || refreshPending_) {
        return;
    }
    if (!followsTurns_) {
        auto* dispatcher = QAbstractEventDispatcher::instance(thread());
        if (!dispatcher) {
            // No event loop to wait for.
            refresh();
            return;
        }
        // Every turn of the loop begins with one of these: aboutToBlock when
        // it may wait for events, awake when it only processes those queued.
        // Either comes after the burst that the previous turn dispatched.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ViewState::turnEnded);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &ViewState::turnEnded);
        followsTurns_ = true;
    }
    refreshPending_ = true;
}

void ViewState::turnEnded() {
    if (refreshPending_) {
        refresh();
    }
}

void ViewState::setSeen(bool seen) {
    const bool seenAgain = seen && !seen_;
    seen_ = seen;
    // What changed meanwhile, if anything, is notified now.
    if (seenAgain) {
        refresh();
    }
}

void ViewState::refresh() {
    refreshPending_ = false;
    if (!model_) {
        return;
    }
    // Everything is stored before the first notification, so that a handler
    // of one signal reads the whole new state.
    const Display was = std::exchange(shown_, model_->display());
    const bool onTop = !same(std::exchange(onTop_, model_->onTop()), onTop_);
    const bool preciseAnalysis = !same(std::exchange(preciseAnalysis_, model_->preciseAnalysis()), preciseAnalysis_);
    const auto changed = [&](auto Display::*field) { return !same(was.*field, shown_.*field); };
    const bool keyText = changed(&Display::keyText);
    const bool camelotText = changed(&Display::camelotText);
    const bool altText = changed(&Display::altText);
    const bool bpmValue = changed(&Display::bpmValue);
    const bool bpmStable = changed(&Display::bpmStable);
    const bool tuneHz = changed(&Display::tuneHz);
    const bool tuneCentsText = changed(&Display::tuneCentsText);
    const bool tuneSub = changed(&Display::tuneSub);
    const bool status = changed(&Display::status);
    const bool statusKind = changed(&Display::statusKind);
    const bool showPermissionHint = changed(&Display::showPermissionHint);
    const bool chroma = changed(&Display::chroma);
    const bool scale = changed(&Display::scale);
    const bool menuText = changed(&Display::menuText);

    if (keyText) emit keyTextChanged();
    if (camelotText) emit camelotTextChanged();
    if (altText) emit altTextChanged();
    if (bpmValue) emit bpmValueChanged();
    if (bpmStable) emit bpmStableChanged();
    if (tuneHz) emit tuneHzChanged();
    if (tuneCentsText) emit tuneCentsTextChanged();
    if (tuneSub) emit tuneSubChanged();
    if (status) emit statusChanged();
    if (statusKind) emit statusKindChanged();
    if (showPermissionHint) emit showPermissionHintChanged();
    if (chroma) emit chromaChanged();
    if (scale) emit scaleChanged();
    if (onTop) emit onTopChanged();
    if (preciseAnalysis) emit preciseAnalysisChanged();
    if (menuText) emit menuTextChanged();
}

}  // namespace quelvo
