#include "ui/window_configurator.h"

#include <QTimer>

namespace quelvo {

void WindowConfigurator::update(bool onTop) {
    QPointer<QWindow> window = window_;
    QTimer::singleShot(0, [window, onTop] {
        if (window) {
            apply(window, onTop);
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
