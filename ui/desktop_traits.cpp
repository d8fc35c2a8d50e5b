#include "ui/desktop_traits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace quelvo {

bool windowsCanStayOnTop() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

QString whyNotOnTop() { return QStringLiteral("This desktop decides itself which windows stay on top"); }

bool trayIsStatusNotifier() {
    // The same question Qt asks before it chooses its D-Bus tray icon.
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher)) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // A host that hangs must not hold up the start for D-Bus's 25 s default.
    const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
}

}  // namespace quelvo
