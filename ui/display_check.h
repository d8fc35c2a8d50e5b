// Whether the application can open a window at all, asked before Qt is
// started: Qt aborts the process when none of its platforms can connect, and
// a one-line reason is kinder than its abort message.
#pragma once

#include <QString>
#include <QStringList>

namespace quelvo {

// The variables that decide where Qt puts its windows.
struct DisplayEnvironment {
    QString qpaPlatform;     // QT_QPA_PLATFORM
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString sessionType;     // XDG_SESSION_TYPE
    QString x11Display;      // DISPLAY
    QString runtimeDir;      // XDG_RUNTIME_DIR, where Wayland sockets live

    // The process's environment and its command line (Qt's "-platform").
    static DisplayEnvironment current(int argc, char** argv);
};

// The platforms Qt will try, in its order: the list in QT_QPA_PLATFORM when
// set; otherwise Wayland first in a Wayland session (WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland), then X11 ("xcb"), which Qt always tries last.
QStringList platformsToTry(const DisplayEnvironment& env);

// The Wayland socket a client connects to: WAYLAND_DISPLAY ("wayland-0"
// when unset) inside XDG_RUNTIME_DIR, or WAYLAND_DISPLAY itself when it is
// an absolute path. Empty when a relative name has no runtime directory.
QString waylandSocketPath(const DisplayEnvironment& env);

// True when the first platform Qt would try that can connect exists;
// otherwise false with a one-line reason naming what was tried. Platforms
// that need no display server (offscreen, vnc, eglfs …) count as available.
bool displayAvailable(const DisplayEnvironment& env, QString* reason);

}  // namespace quelvo
