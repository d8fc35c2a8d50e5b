/*
 * Predicts whether Qt will find a platform it can start on by making the same kind of connection a
 * client would and dropping it at once. The environment and command line are first gathered into
 * one struct, which yields an ordered list of platform names. Each name is then tested by its
 * kind: a Unix socket for Wayland, an xcb connection for X11, nothing for the rest. The first
 * success ends the search, while failures are collected and joined into the reason.
 */
#include "ui/display_check.h"

#include <QDir>
#include <QFile>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quelvo {

namespace {

const QString XCB = QStringLiteral("xcb");
const QString WAYLAND = QStringLiteral("wayland");

// "wayland-egl", "xcb:nograb": the plugin name is what comes before a colon.
QString pluginOf(const QString& platform) { return platform.section(u':', 0, 0); }

// A prefix match, so "wayland-egl" gets the socket test as well as plain "wayland".
bool isWayland(const QString& platform) { return pluginOf(platform).startsWith(WAYLAND); }

bool connectsToUnixSocket(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    // The path must leave room for a terminating zero: with Linux's 108-byte sun_path, 107 bytes
    // is the longest accepted. The copy below leaves out the terminator and relies on the zeroed
    // struct for it. An empty path, which waylandSocketPath returns without a runtime directory,
    // also ends here.
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // A listener accepts or the path refuses at once; only a compositor too
    // busy to accept keeps a connect pending, and it gets a second.
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!ok && errno == EAGAIN) {
        pollfd pending{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof(error);
        ok = ::poll(&pending, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return ok;
}

bool connectsToX(const QString& display) {
    const QByteArray name = display.toLocal8Bit();
    // xcb_connect never returns null: a failed attempt yields a connection object in an error
    // state, which still has to be released by xcb_disconnect.
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

}  // namespace

DisplayEnvironment DisplayEnvironment::current(int argc, char** argv) {
    DisplayEnvironment env{qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                           qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("DISPLAY"),
                           qEnvironmentVariable("XDG_RUNTIME_DIR")};
    // Qt's "-platform NAME" outranks the environment.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) {
            env.qpaPlatform = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    return env;
}

QStringList platformsToTry(const DisplayEnvironment& env) {
    if (!env.qpaPlatform.isEmpty()) {
        // "wayland;xcb" gives two entries, tried in that order; an explicit list gets no X11 entry
        // added.
        return env.qpaPlatform.split(u';', Qt::SkipEmptyParts);
    }
    QStringList order;
    if (!env.waylandDisplay.isEmpty() || env.sessionType == WAYLAND) {
        order << WAYLAND;
    }
    order << XCB;
    return order;
}

QString waylandSocketPath(const DisplayEnvironment& env) {
    const QString name = env.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : env.waylandDisplay;
    if (QDir::isAbsolutePath(name)) {
        return name;
    }
    if (env.runtimeDir.isEmpty()) {
        return {};
    }
    // For example, "wayland-1" with the runtime directory /run/user/1000 gives
    // /run/user/1000/wayland-1.
    return env.runtimeDir + u'/' + name;
}

bool displayAvailable(const DisplayEnvironment& env, QString* reason) {
    // With nothing set at all, one message covers both display systems; the loop alone would try
    // X11 and blame only DISPLAY.
    if (env.qpaPlatform.isEmpty() && env.waylandDisplay.isEmpty() && env.sessionType != WAYLAND &&
        env.x11Display.isEmpty()) {
        *reason = QStringLiteral("no display (neither WAYLAND_DISPLAY nor DISPLAY is set)");
        return false;
    }
    QStringList failures;
    for (const QString& platform : platformsToTry(env)) {
        if (isWayland(platform)) {
            const QString socket = waylandSocketPath(env);
            if (connectsToUnixSocket(socket)) {
                return true;
            }
            failures << (socket.isEmpty() ? QStringLiteral("no Wayland display (XDG_RUNTIME_DIR is not set)")
                                          : QStringLiteral("cannot reach the Wayland display %1").arg(socket));
        } else if (pluginOf(platform) == XCB) {
            if (env.x11Display.isEmpty()) {
                failures << QStringLiteral("no display (DISPLAY is not set)");
            } else if (connectsToX(env.x11Display)) {
                return true;
            } else {
                failures << QStringLiteral("cannot open display %1").arg(env.x11Display);
            }
        } else {
            // Reached only if the entries before it failed, so "xcb;offscreen" still succeeds
            // without an X server. The reason is left unwritten on success.
            return true;  // offscreen, vnc, eglfs …: no display server to ask
        }
    }
    *reason = failures.join(QStringLiteral("; "));
    return false;
}

}  // namespace quelvo
