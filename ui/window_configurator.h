// Keeps the window that shows the content in step with the model's onTop:
// stays on top of other windows while it is set. Applied on every update of
// the model, one turn of the main loop later, when the window exists.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace quelvo {

// A QObject only so that a queued change dies with it.
class WindowConfigurator : public QObject {
public:
    explicit WindowConfigurator(QWindow* window) : window_(window) {}

    // Defers the change by one turn of the main loop; a window that is gone
    // by then is left alone. Updates within one turn coalesce into one.
    void update(bool onTop);

    // The change itself: sets the stay-on-top hint when it differs.
    static void apply(QWindow* window, bool onTop);

private:
    QPointer<QWindow> window_;
    bool onTop_ = false;
    bool pending_ = false;
};

}  // namespace quelvo
