/*
 * Hands tasks and timer callbacks to Qt's event loops.
 */
#include "threads/main_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

namespace quelvo {

void runOnMain(std::function<void()> task) {
    // The queued connection makes even a call from the main thread return before the task runs, so
    // callers can't rely on its effects yet.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

QTimer* startRepeatingTimer(QObject* owner, std::chrono::milliseconds interval, std::function<void()> tick) {
    auto* timer = new QTimer(owner);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
    timer->start();
    return timer;
}

}  // namespace quelvo
