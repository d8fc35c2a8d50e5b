/*
 * Asks the X server for one window's visibility events, then picks them out of the application's
 * native event stream and turns them into a flag with a change signal. If a setup step returns
 * early, no filter is installed, id_ stays 0 and the flag stays false.
 */
#include "ui/window_obscured.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quelvo {

WindowObscured::WindowObscured(QWindow& window, QObject* parent) : QObject(parent), window_(&window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.handle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The event mask is replaced as a whole: keep what Qt selected.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    if (!attributes) {
        return;
    }
    const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    // xcb buffers requests; flushing sends this one now.
    xcb_flush(connection);
    id_ = id;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowObscured::~WindowObscured() {
    // A nonzero id_ means the filter was installed.
    if (id_ != 0 && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool WindowObscured::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by a client through SendEvent; without it, 0x8f matches as 15,
    // the visibility event.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) {
        return false;
    }
    const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
    if (visibility->window != id_) {
        return false;
    }
    // A partly covered window still counts as visible.
    const bool obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (obscured != obscured_) {
        obscured_ = obscured;
        emit obscuredChanged();
    }
    return false;  // Qt may want it too
}

}  // namespace quelvo
