/*
 * Draws a row of bars whose heights and opacities ease towards new values, waking only when a
 * drawn pixel or opacity level is due to change. The setters for values and key store their input
 * and queue one commit(), which compares the values with those last accepted and sets the targets;
 * step() then moves the marks, asks for a repaint and lets schedule() time the next step. paint()
 * reads the clock itself and records in painted_ what it drew, which step() and settled() compare
 * against. The window's expose events and the cover watcher call step() again, so that drawing
 * resumes after a pause.
 */
#include "ui/bars_item.h"

#include "ui/window_obscured.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace quelvo {

namespace {

// Ease-out: the cubic Bézier (0, 0), (0.58, 1), (1, 1).
const QEasingCurve& easeOut() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

}  // namespace

// Progress is clamped at both ends: a clock before the start gives the first value, and at or past
// the duration the target is returned even if no step has cleared running yet.
double BarsItem::Track::at(qint64 now) const {
    if (!running || now - start >= DURATION_MS) {
        return to;
    }
    const double t = double(std::max<qint64>(now - start, 0)) / DURATION_MS;
    return from + (to - from) * easeOut().valueForProgress(t);
}

void BarsItem::Track::jump(double v) {
    from = to = v;
    running = false;
}

// Gives the time at which the rounded value next changes, so that no step is spent on an unchanged
// pixel. With 2 levels per unit, going from 10 to 20, the value starts at level 20; the boundary
// is 20.5 / 2 = 10.25, a share of 0.025 of the way. If the target lies at or before the next
// boundary, the end of the animation is returned.
qint64 BarsItem::Track::nextLevel(qint64 now, double levels) const {
    const qint64 end = start + DURATION_MS;
    if (!running || now >= end || from == to) {
        return end;
    }
    // The boundary of the next level towards the target, as a share of the
    // way; the curve rises monotonically, so halving finds when it is passed.
    const double level = std::round(at(now) * levels);
    const double boundary = (to > from ? level + 0.5 : level - 0.5) / levels;
    const double share = (boundary - from) / (to - from);
    if (share >= 1) {
        return end;
    }
    double lo = double(std::max<qint64>(now - start, 0)) / DURATION_MS;
    double hi = 1;
    // hi stays on the side where the boundary is passed, so the answer is not early; twelve
    // halvings narrow it to at most 1/4096 of the duration.
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2;
        (easeOut().valueForProgress(mid) >= share ? hi : lo) = mid;
    }
    return start + qint64(std::ceil(hi * DURATION_MS));
}

void BarsItem::Track::animate(double target, qint64 now, double current) {
    // A move towards the target already under way goes on undisturbed.
    if (running && now - start < DURATION_MS && target == to) {
        return;
    }
    // Starting from the value at this moment, not from the old target, keeps a bar that is
    // redirected midway from jumping.
    from = current;
    to = target;
    start = now;
    running = current != target;
}

BarsItem::BarsItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    elapsed_.start();
    clock_ = [this] { return elapsed_.elapsed(); };
    next_.setTimerType(Qt::PreciseTimer);
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &BarsItem::step);
    for (int i = 0; i < COUNT; ++i) {
        // Child items that paint nothing themselves and only carry each bar's geometry and
        // opacity; the parent owns them.
        auto* mark = new QQuickItem(this);
        mark->setObjectName(QStringLiteral("bar%1").arg(i));
        marks_[i] = mark;
        bars_[i].height.jump(STUB);
        bars_[i].opacity.jump(1.0);
    }
}

BarsItem::~BarsItem() = default;

void BarsItem::setValues(const QList<double>& v) {
    values_ = v;
    emit valuesChanged();
    queueCommit();
}

void BarsItem::setInKey(const QList<int>& v) {
    inKey_ = v;
    emit inKeyChanged();
    queueCommit();
}

void BarsItem::setTopColor(const QColor& c) {
    if (c != top_) {
        top_ = c;
        emit colorsChanged();
        update();
    }
}

void BarsItem::setBottomColor(const QColor& c) {
    if (c != bottom_) {
        bottom_ = c;
        emit colorsChanged();
        update();
    }
}

void BarsItem::setClock(Clock clock) {
    clock_ = std::move(clock);
    // Running animations hold start times of the old clock, which mean nothing to the new one, so
    // they are ended at their targets.
    for (Bar& bar : bars_) {
        bar.height.jump(bar.height.to);
        bar.opacity.jump(bar.opacity.to);
    }
    step();
}

void BarsItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // Runs before ready_ is set, so the first values appear at once instead of growing from the
    // stub. Setters called earlier queued nothing; this commit picks up what they stored.
    commit();
    ready_ = true;
}

void BarsItem::queueCommit() {
    // Values and scale come one after the other; both land in one commit.
    if (!ready_ || commitQueued_) {
        return;
    }
    commitQueued_ = true;
    QMetaObject::invokeMethod(this, &BarsItem::commit, Qt::QueuedConnection);
}

double BarsItem::heightOf(double value) const {
    // Never an empty slot: zero, negative and NaN give the stub.
    const double h = height() * value;
    return h > STUB ? h : STUB;
}

double BarsItem::opacityOf(int pitchClass) const {
    return shownKey_.isEmpty() || shownKey_.contains(pitchClass) ? 1.0 : DIMMED;
}

double BarsItem::pixelRatio() const {
    const double r = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return r > 0 ? r : 1.0;
}

double BarsItem::slotWidth() const { return (width() - GAP * (COUNT - 1)) / COUNT; }

BarsItem::Drawn BarsItem::drawn(double height, double opacity) const {
    // At ratio 2 a height of 10.3 is 21 pixels, and an opacity of 0.5 is level 128. Values that
    // agree here look the same and cause no repaint.
    return Drawn{int(std::lround(height * pixelRatio())), int(std::lround(opacity * 255))};
}

void BarsItem::commit() {
    commitQueued_ = false;
    QList<double> v(COUNT, 0.0);
    for (int i = 0; i < COUNT && i < values_.size(); ++i) {
        v[i] = values_[i];
    }
    // Moves within a device pixel would animate for 0.25 s and change no
    // pixel; they are kept until they add up.
    bool moved = shownValues_.size() != COUNT;
    for (int i = 0; !moved && i < COUNT; ++i) {
        // Compared with the last accepted values, not the last ones set: at 100 units high and
        // ratio 1, 0.502 after 0.500 is still 50 pixels, while 0.506 makes 51. One bar crossing a
        // pixel is enough to accept the whole set.
        moved = drawn(heightOf(v[i]), 0).pixels != drawn(heightOf(shownValues_[i]), 0).pixels;
    }
    // A change of key alone does not animate: the opacities fade only together with a height move
    // and otherwise jump.
    const bool animated = ready_ && moved;
    const qint64 now = clock_();
    if (moved) {
        shownValues_ = v;
    }
    shownKey_ = inKey_;
    for (int i = 0; i < COUNT; ++i) {
        Bar& bar = bars_[i];
        if (moved) {
            const double target = heightOf(v[i]);
            if (animated) {
                bar.height.animate(target, now, bar.height.at(now));
            } else {
                bar.height.jump(target);
            }
        }
        const double fade = opacityOf(i);
        if (fade != bar.opacity.to) {
            if (animated) {
                bar.opacity.animate(fade, now, bar.opacity.at(now));
            } else {
                bar.opacity.jump(fade);
            }
        }
    }
    step();
}

bool BarsItem::animating(qint64 now) const {
    return std::any_of(bars_.begin(), bars_.end(), [now](const Bar& b) {
        return (b.height.running && now - b.height.start < DURATION_MS) ||
               (b.opacity.running && now - b.opacity.start < DURATION_MS);
    });
}

bool BarsItem::settled() const {
    const qint64 now = clock_();
    if (commitQueued_ || animating(now)) {
        return false;
    }
    for (int i = 0; i < COUNT; ++i) {
        // painted_ is written only in paint(), so this waits for the repaint and not just for the
        // animation to end.
        if (drawn(bars_[i].height.at(now), bars_[i].opacity.at(now)) != painted_[i]) {
            return false;
        }
    }
    return true;
}

bool BarsItem::exposed() const { return window() && window()->isExposed() && !obscured(); }

bool BarsItem::obscured() const { return cover_ && cover_->obscured(); }

void BarsItem::step() {
    const qint64 now = clock_();
    const double slot = slotWidth();
    bool redraw = false;
    for (int i = 0; i < COUNT; ++i) {
        Bar& bar = bars_[i];
        const double h = bar.height.at(now);
        const double o = bar.opacity.at(now);
        bar.height.running = bar.height.running && now - bar.height.start < DURATION_MS;
        bar.opacity.running = bar.opacity.running && now - bar.opacity.start < DURATION_MS;
        const bool resting = !bar.height.running && !bar.opacity.running;
        const bool changed = drawn(h, o) != painted_[i];
        redraw = redraw || changed;
        // The marks change with the drawing, and take the exact values at
        // rest; in between, writes would each ask for a frame of their own,
        // which a covered window would render.
        QQuickItem* mark = marks_[i];
        if ((changed && !obscured()) ||
            (resting && (mark->height() != h || mark->opacity() != o || mark->width() != slot))) {
            mark->setX(i * (slot + GAP));
            mark->setWidth(slot);
            mark->setHeight(h);
            mark->setY(height() - h);
            mark->setOpacity(o);
        }
    }
    // A covered window would still render; it catches up when uncovered.
    if (redraw && !obscured()) {
        update();
    }
    schedule(now);
}

void BarsItem::schedule(qint64 now) {
    if (!animating(now)) {
        next_.stop();
        return;
    }
    qint64 next = now + DURATION_MS;
    if (exposed()) {
        // Steps in between would change no pixel.
        const double ratio = pixelRatio();
        for (const Bar& b : bars_) {
            if (b.height.running) next = std::min(next, b.height.nextLevel(now, ratio));
            if (b.opacity.running) next = std::min(next, b.opacity.nextLevel(now, 255));
        }
        // Boundaries can lie closer together than a frame where the curve is steep; steps are kept
        // at least FRAME_MS apart.
        next = std::max(next, now + FRAME_MS);
    } else {
        // Nothing is drawn: one step when the last animation ends brings the
        // marks to their final values.
        next = now;
        for (const Bar& b : bars_) {
            if (b.height.running) next = std::max(next, b.height.start + DURATION_MS);
            if (b.opacity.running) next = std::max(next, b.opacity.start + DURATION_MS);
        }
    }
    next_.start(int(std::clamp<qint64>(next - now, 1, DURATION_MS)));
}

void BarsItem::paint(QPainter* painter) {
    const qint64 now = clock_();
    const double ratio = pixelRatio();
    const double slot = slotWidth();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < COUNT; ++i) {
        const double o = bars_[i].opacity.at(now);
        const double h = bars_[i].height.at(now);
        // The clock may have moved on since the step that asked for this paint, so what is
        // recorded is what is drawn now.
        painted_[i] = drawn(h, o);
        // Whole device pixels, so that moves within a pixel draw nothing new.
        const double shown = painted_[i].pixels / ratio;
        const QRectF r(i * (slot + GAP), height() - shown, slot, shown);
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, top_);
        gradient.setColorAt(1, bottom_);
        // At most half the shorter side, so the corners of a low bar do not overlap.
        const double radius = std::min({RADIUS, r.width() / 2, r.height() / 2});
        painter->setOpacity(o);
        painter->setBrush(gradient);
        painter->drawRoundedRect(r, radius, radius);
    }
}

void BarsItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size() || !ready_) {
        return;
    }
    // A new size is shown at once, not animated.
    for (int i = 0; i < COUNT && i < shownValues_.size(); ++i) {
        bars_[i].height.jump(heightOf(shownValues_[i]));
    }
    step();
    // step() asks for a repaint only if a height or opacity differs once rounded; a change of
    // width alone needs this one.
    update();
}

void BarsItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemSceneChange) {
        return;
    }
    if (watched_) {
        watched_->removeEventFilter(this);
    }
    // The cover watcher was made for the old window; the new one gets its own at an expose event.
    cover_.reset();
    watched_ = data.window;
    if (watched_) {
        watched_->installEventFilter(this);
    }
}

bool BarsItem::eventFilter(QObject* watched, QEvent* event) {
    // Steps stop while the window is hidden, minimised or unmapped, and
    // pick up where the animation is when it shows again.
    if (watched == watched_ && event->type() == QEvent::Expose) {
        // The platform window exists only once there is a handle, so the watcher is made at the
        // first expose that finds one, not when the item enters the scene.
        if (!cover_ && watched_->handle()) {
            cover_ = std::make_unique<WindowObscured>(*watched_);
            connect(cover_.get(), &WindowObscured::obscuredChanged, this, &BarsItem::step, Qt::QueuedConnection);
        }
        // Queued, as the filter runs before the window itself has handled the event.
        QMetaObject::invokeMethod(this, &BarsItem::step, Qt::QueuedConnection);
    }
    return QQuickPaintedItem::eventFilter(watched, event);
}

}  // namespace quelvo
