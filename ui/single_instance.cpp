/*
 * Lets one process hold a local socket under XDG_RUNTIME_DIR and answer later ones over it. An
 * asker connects, sends one line and waits for one line back. The holder binds the name, replacing
 * a stale socket, and then works from the event loop: the notifier wakes acceptWaiting, which
 * empties the queue and hands each connection to serve. Both sides take the path from socketPath,
 * so they meet at the same name. listener_ stays -1 until listening has succeeded, and the
 * destructor goes by that.
 */
#include "ui/single_instance.h"

#include "ui/log.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quelvo {

namespace {

// The newline is part of both messages: each side waits for it with canReadLine and compares the
// line with it included.
const QByteArray SHOW = "show\n";
const QByteArray SHOWN = "shown\n";

// A request is one short line; nothing longer is read.
constexpr qint64 MAX_REQUEST = 64;
// Askers answered at the same time; a further one closes the oldest.
constexpr int MAX_PEERS = 8;
// An asker sends its line at once; one that does not is closed.
constexpr int IDLE_MS = 2000;
// How long the listener rests when the process has no descriptor to spare.
constexpr int RETRY_MS = 200;

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// False when the path and its terminating zero do not fit sun_path: with the 108 bytes Linux gives
// it, 107 is the longest path. The calls that ignore the result pass a path socketPath has already
// measured this way.
bool fillAddress(const QByteArray& path, sockaddr_un* address) {
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address->sun_path))) {
        return false;
    }
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// Whether something accepts connections on the socket at `path`. A socket
// that refuses them was left by an instance that died.
bool someoneListens(const QByteArray& path) {
    sockaddr_un address;
    fillAddress(path, &address);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return true;  // cannot tell: better not take it over
    }
    const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved at once, since close may overwrite errno.
    const int error = errno;
    ::close(probe);
    // A full queue (EAGAIN) is a listener too, a busy one.
    return result == 0 || (error != ECONNREFUSED && error != ENOENT);
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    // Set only after bind and listen both succeeded, so an instance that failed to listen does not
    // remove the socket of the one running.
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(QFile::encodeName(path_).constData());
    }
    if (spare_ >= 0) {
        ::close(spare_);
    }
}

QString SingleInstance::socketPath(QString* whyNone) {
    QString why;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString shown = QString::fromLocal8Bit(runtime);
    struct stat dir {};
    // The order matters: dir holds nothing useful until stat has succeeded, and the checks after
    // it read its mode and owner.
    if (runtime.isEmpty()) {
        why = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else if (!runtime.startsWith('/')) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) is not an absolute path").arg(shown);
    } else if (::stat(runtime.constData(), &dir) != 0) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1): %2").arg(shown, systemReason(errno));
    } else if (!S_ISDIR(dir.st_mode)) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) is not a directory").arg(shown);
    } else if (dir.st_uid != ::getuid()) {
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) belongs to another user").arg(shown);
    } else if ((dir.st_mode & 077) != 0) {
        // Any group or other bit refuses the directory: 0755 & 077 is 055, so it is reported as
        // "mode 755", while 0700 passes.
        why = QStringLiteral("XDG_RUNTIME_DIR (%1) is open to other users (mode %2)")
                  .arg(shown)
                  .arg(dir.st_mode & 0777, 3, 8, QChar(u'0'));
    } else {
        const QString path = shown + QStringLiteral("/quelvo-%1.socket").arg(::getuid());
        sockaddr_un address;
        // Measured on the encoded bytes, which can be more than the characters of the QString.
        if (fillAddress(QFile::encodeName(path), &address)) {
            return path;
        }
        why = QStringLiteral("the socket's path %1 is too long for a local socket").arg(path);
    }
    if (whyNone != nullptr) {
        *whyNone = why;
    }
    return {};
}

bool SingleInstance::askRunningToShow(int timeoutMs) {
    const QString path = socketPath();
    if (path.isEmpty()) {
        return false;
    }
    // One deadline covers all the waits: if connecting takes 1000 of 3000 ms, the write and the
    // reply share the remaining 2000.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    socket.write(SHOW);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    // The reply may arrive in pieces, so waiting goes on until a whole line is there or the time
    // is up.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return socket.readLine() == SHOWN;
}

bool SingleInstance::listen(QString* reason) {
    QString whyNone;
    const QString path = socketPath(&whyNone);
    if (path.isEmpty()) {
        *reason = whyNone;
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address;
    fillAddress(name, &address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *reason = QStringLiteral("cannot make a local socket: %1").arg(systemReason(errno));
        return false;
    }
    auto bindTo = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bindTo();
    if (!bound && errno == EADDRINUSE) {
        // lstat judges the name itself: a symbolic link counts as not a socket, even if it points
        // to one. If the name has vanished meanwhile, the probe and unlink both accept ENOENT and
        // bind is tried again.
        struct stat there {};
        if (::lstat(name.constData(), &there) == 0 && !S_ISSOCK(there.st_mode)) {
            *reason = QStringLiteral("%1 is in the way: it is not a socket").arg(path);
        } else if (someoneListens(name)) {
            *reason = QStringLiteral("%1 is held by a running instance that did not answer").arg(path);
        } else if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            *reason = QStringLiteral("cannot remove the stale socket %1: %2").arg(path, systemReason(errno));
        } else {
            bound = bindTo();
        }
        if (!bound && reason->isEmpty()) {
            *reason = QStringLiteral("cannot listen on %1: %2").arg(path, systemReason(errno));
        }
    } else if (!bound) {
        *reason = QStringLiteral("cannot listen on %1: %2").arg(path, systemReason(errno));
    }
    // By now bind has created the name, so a failure here has to remove it as well as close the
    // descriptor.
    if (bound && ::listen(fd, SOMAXCONN) != 0) {
        *reason = QStringLiteral("cannot listen on %1: %2").arg(path, systemReason(errno));
        ::unlink(name.constData());
        bound = false;
    }
    if (!bound) {
        ::close(fd);
        return false;
    }
    path_ = path;
    listener_ = fd;
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptWaiting);
    return true;
}

void SingleInstance::acceptWaiting() {
    // Takes connections until the queue is empty; the listener is non-blocking, so that shows as
    // EAGAIN instead of a wait.
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            auto* peer = new QLocalSocket(this);
            // On failure the socket object has not taken the descriptor over, so it is closed by
            // hand.
            if (!peer->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
                ::close(fd);
                delete peer;
                continue;
            }
            serve(peer);
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) {
            continue;  // that one connection only
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return;
        }
        if ((error == EMFILE || error == ENFILE) && spare_ >= 0) {
            // accept() fails so whether or not anyone waits; taking the
            // waiting one with the spare descriptor tells, and turns it away.
            ::close(spare_);
            const int turnedAway = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // Kept before the spare is reopened, because close and open can change errno.
            const int acceptError = errno;
            if (turnedAway >= 0) {
                ::close(turnedAway);
            }
            spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (turnedAway < 0 && (acceptError == EAGAIN || acceptError == EWOULDBLOCK)) {
                return;  // nobody waited
            }
            warnOnce(QStringLiteral("the instance socket turns askers away: %1").arg(systemReason(error)));
            // With one asker turned away and the spare back in hand, the next can be handled the
            // same way; otherwise the listener has to rest.
            if (turnedAway >= 0 && spare_ >= 0) {
                continue;
            }
        } else {
            warnOnce(QStringLiteral("the instance socket turns askers away: %1").arg(systemReason(error)));
        }
        // Still nothing to spare: rest rather than wake again at once; the
        // listener itself stays.
        notifier_->setEnabled(false);
        // Bound to this object, so the timer does not fire after it is gone.
        QTimer::singleShot(RETRY_MS, this, [this] {
            if (spare_ < 0) {
                spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            notifier_->setEnabled(true);
        });
        return;
    }
}

void SingleInstance::serve(QLocalSocket* peer) {
    // With eight peers open, a ninth closes the first in the list. It leaves the list before
    // abort, so the new peer is counted without waiting for the deferred deletion.
    if (peers_.size() >= MAX_PEERS) {
        QLocalSocket* oldest = peers_.takeFirst();
        oldest->abort();
        oldest->deleteLater();
    }
    peers_.append(peer);
    // Nothing beyond one request's length is read or kept.
    peer->setReadBufferSize(MAX_REQUEST);
    // Every way a peer ends leads to its deletion, and this takes the pointer out of the list
    // then.
    connect(peer, &QObject::destroyed, this, [this, peer] { peers_.removeOne(peer); });
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // The peer is the timer's context, so one already deleted is not touched. The limit runs from
    // acceptance and is not extended by bytes that arrive.
    QTimer::singleShot(IDLE_MS, peer, [peer] {
        peer->abort();
        peer->deleteLater();
    });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // Part of a line waits for more, but 64 bytes without a newline fill the read buffer, so
        // the line could never complete and the peer is dropped.
        if (!peer->canReadLine()) {
            if (peer->bytesAvailable() >= MAX_REQUEST) {
                peer->abort();
                peer->deleteLater();
            }
            return;
        }
        if (peer->readLine(MAX_REQUEST) == SHOW) {
            // Emitted before the confirmation is written, so directly connected slots have run by
            // the time the asker hears back.
            emit showRequested();
            peer->write(SHOWN);
            peer->flush();
        }
        // Unlike abort, this lets a pending reply go out before closing. Any other request is
        // closed without an answer, which the asker takes as a failure.
        peer->disconnectFromServer();
    });
}

void SingleInstance::warnOnce(const QString& message) {
    // Each distinct text is logged once in the object's lifetime. The system's reason is part of
    // it, so EMFILE and ENFILE are each reported.
    if (!told_.contains(message)) {
        told_.append(message);
        qCWarning(lcUi, "%s", qUtf8Printable(message));
    }
}

}  // namespace quelvo
