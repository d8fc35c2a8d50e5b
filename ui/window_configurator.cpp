/*
 * Changes a single flag through setFlag, leaving the window's other flags as they were.
 */
#include "ui/window_configurator.h"

#include <QWindow>

namespace quelvo {

void configureWindow(QWindow& window, bool onTop) {
    if (window.flags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        window.setFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

}  // namespace quelvo
