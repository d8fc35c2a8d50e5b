#include "ui/view_state.h"

#include <QAbstractEventDispatcher>

#include <cmath>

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

// Takes a new value; true when it differs from the one held.
template <typename T>
bool store(T& held, const T& value) {
    if (same(held, value)) {
        return false;
    }
    held = value;
    return true;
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
    const Model& m = *model_;
    // Every field is stored before the first notification, so that a handler
    // of one signal reads the whole new state.
    const bool keyText = store(keyText_, m.keyText());
    const bool camelotText = store(camelotText_, m.camelotText());
    const bool altText = store(altText_, m.altText());
    const bool bpmValue = store(bpmValue_, m.bpmValue());
    const bool bpmStable = store(bpmStable_, m.bpmStable());
    const bool tuneHz = store(tuneHz_, m.tuneHz());
    const bool tuneCentsText = store(tuneCentsText_, m.tuneCentsText());
    const bool tuneSub = store(tuneSub_, m.tuneSub());
    const bool status = store(status_, m.status());
    const bool statusKind = store(statusKind_, m.statusKind());
    const bool showPermissionHint = store(showPermissionHint_, m.showPermissionHint());
    const bool chroma = store(chroma_, m.chroma());
    const bool scale = store(scale_, m.scale());
    const bool onTop = store(onTop_, m.onTop());
    const bool preciseKey = store(preciseKey_, m.preciseKey());
    const bool menuText = store(menuText_, m.menuText());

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
    if (preciseKey) emit preciseKeyChanged();
    if (menuText) emit menuTextChanged();
}

}  // namespace quelvo
