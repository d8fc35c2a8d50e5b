// Keeps the window that shows the content in step with the model's onTop:
// stays on top of other windows while it is set. Applied on every update of
// the model, one turn of the main loop later, when the window exists.
#pragma once

#include <QPointer>
#include <QWindow>

namespace quelvo {

class WindowConfigurator {
public:
    explicit WindowConfigurator(QWindow* window) : window_(window) {}

    // Defers the change by one turn of the main loop; a window that is gone
    // by then is left alone.
    void update(bool onTop);

    // The change itself: sets the stay-on-top hint when it differs.
    static void apply(QWindow* window, bool onTop);

private:
    QPointer<QWindow> window_;
};

}  // namespace quelvo
