#include "ui/desktop_traits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace quelvo {

namespace {

bool onWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

bool askTheBus() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher)) {
        return false;
    }
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // A host that hangs must not hold up the start for D-Bus's 25 s default.
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
}

}  // namespace

bool windowsCanStayOnTop() { return !onWayland(); }

bool applicationPlacesWindows() { return !onWayland(); }

QString whyNotOnTop() { return QStringLiteral("This desktop decides itself which windows stay on top"); }

bool trayIsStatusNotifier() {
    // The question Qt asks, once per process, before it chooses its D-Bus
    // tray icon; asked once here too, so that a host registering later
    // cannot make the two answers differ.
    static const bool answer = askTheBus();
    return answer;
}

}  // namespace quelvo
