#include "ui/single_instance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace quelvo {

namespace {

const QByteArray SHOW = "show\n";
const QByteArray SHOWN = "shown\n";

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    return;
                }
                if (peer->readLine() == SHOW) {
                    emit showRequested();
                    peer->write(SHOWN);
                    peer->flush();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::socketName() {
    const QString file = QStringLiteral("quelvo-%1.socket").arg(::getuid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) {
        return QDir(QString::fromLocal8Bit(runtime)).filePath(file);
    }
    return file;  // QLocalServer puts a bare name in the temporary directory
}

bool SingleInstance::askRunningToShow(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    socket.write(SHOW);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return socket.readLine() == SHOWN;
}

bool SingleInstance::listen(QString* reason) {
    // Only the owner may reach the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(socketName())) {
        return true;
    }
    if (server_.serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it (the caller asked first): a crashed instance's.
        QLocalServer::removeServer(socketName());
        if (server_.listen(socketName())) {
            return true;
        }
    }
    if (reason != nullptr) {
        *reason = server_.errorString();
    }
    return false;
}

}  // namespace quelvo
