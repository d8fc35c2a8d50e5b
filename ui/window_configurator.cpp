#include "ui/window_configurator.h"

#include <QTimer>

namespace quelvo {

void WindowConfigurator::update(bool onTop) {
    onTop_ = onTop;
    if (pending_) {
        return;  // the change already queued will apply the latest value
    }
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        if (window_) {
            apply(window_, onTop_);
        }
    });
}

void WindowConfigurator::apply(QWindow* window, bool onTop) {
    // Re-setting unchanged flags would make some window systems remap the
    // window on every poll; the same level again must have no visible effect.
    if (window->flags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        window->setFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

}  // namespace quelvo
