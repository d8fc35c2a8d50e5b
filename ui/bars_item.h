// The twelve chroma bars drawn by one item, with their own animation.
//
// A changed set of values moves every bar to its new height in 0.25 s with
// an ease-out curve, and fades bars in or out of the scale with it; a scale
// change alone is shown at once. The animation is stepped here instead of by
// Qt Quick's animation driver, which renders every frame while any animation
// runs: this item asks for a frame only when a bar would be drawn
// differently (another device-pixel height, another opacity level), and
// steps and draws nothing while its window is not exposed or fully covered.
//
// Twelve plain child items named bar0..bar11 carry each bar's animated
// geometry and opacity for inspection; they draw nothing.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <memory>

namespace quelvo {

class WindowObscured;

class BarsItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Heights as fractions of the item's height, index = pitch class. A
    // missing entry shows as a stub; entries after the twelfth are ignored.
    Q_PROPERTY(QList<double> values READ values WRITE setValues NOTIFY valuesChanged)
    // Pitch classes of the current scale; empty when no key is known.
    Q_PROPERTY(QList<int> inKey READ inKey WRITE setInKey NOTIFY inKeyChanged)
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY colorsChanged)

public:
    static constexpr int COUNT = 12;
    static constexpr double GAP = 7;   // points between bars
    static constexpr double STUB = 4;  // the least height drawn
    static constexpr double RADIUS = 4;
    static constexpr double DIMMED = 0.38;  // opacity outside the scale
    static constexpr qint64 DURATION_MS = 250;
    static constexpr int FRAME_MS = 16;  // the least time between two steps

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit BarsItem(QQuickItem* parent = nullptr);
    ~BarsItem() override;

    QList<double> values() const { return values_; }
    void setValues(const QList<double>& v);
    QList<int> inKey() const { return inKey_; }
    void setInKey(const QList<int>& v);
    QColor topColor() const { return top_; }
    void setTopColor(const QColor& c);
    QColor bottomColor() const { return bottom_; }
    void setBottomColor(const QColor& c);

    // Replaces the animation clock (tests move time by hand). Animations
    // under way finish at once.
    void setClock(Clock clock);
    // Brings the bars to the clock's current time: the child items, and a
    // frame when something would be drawn differently.
    void step();
    // Whether the bars are at rest and drawn as they stand: no update waiting
    // to be taken, no animation under way, no frame still to come.
    bool settled() const;

    void paint(QPainter* painter) override;

signals:
    void valuesChanged();
    void inKeyChanged();
    void colorsChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One animated number: from `from` at `start` to `to` DURATION_MS later.
    struct Track {
        double from = 0;
        double to = 0;
        qint64 start = 0;
        bool running = false;
        double at(qint64 now) const;
        void jump(double v);
        void animate(double target, qint64 now, double current);
        // When at() will first be drawn differently, in `levels` steps per
        // unit, from the level it has at `now`; the end if not before.
        qint64 nextLevel(qint64 now, double levels) const;
    };
    struct Bar {
        Track height;
        Track opacity;
    };
    // How a bar is drawn: the height in device pixels and the opacity in
    // 8-bit steps. Frames are asked for only when one of these changes.
    struct Drawn {
        int pixels = -1;
        int alpha = -1;
        bool operator==(const Drawn&) const = default;
    };

    // Takes the values and scale written since the last turn as one update.
    void queueCommit();
    void commit();
    double heightOf(double value) const;
    double opacityOf(int pitchClass) const;
    double pixelRatio() const;
    double slotWidth() const;
    Drawn drawn(double height, double opacity) const;
    bool animating(qint64 now) const;
    // Whether what is drawn can be seen: the window is exposed and not
    // covered by others.
    bool exposed() const;
    bool obscured() const;
    // Sets the next step: when a bar will next be drawn differently while the
    // window is exposed, when the last animation ends while it is not.
    void schedule(qint64 now);

    QList<double> values_;
    QList<int> inKey_;
    QColor top_;
    QColor bottom_;

    std::array<Bar, COUNT> bars_;
    std::array<Drawn, COUNT> painted_;
    std::array<QQuickItem*, COUNT> marks_{};
    QList<double> shownValues_;  // committed, the heights' targets
    QList<int> shownKey_;        // committed, the opacities' targets
    bool commitQueued_ = false;
    bool ready_ = false;

    QElapsedTimer elapsed_;
    Clock clock_;
    QTimer next_;  // the next step of an animation under way
    QPointer<QQuickWindow> watched_;
    std::unique_ptr<WindowObscured> cover_;  // made once the native window exists
};

}  // namespace quelvo
