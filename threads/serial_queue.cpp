#include "threads/serial_queue.h"

#include <QObject>

namespace quelvo {

SerialQueue::SerialQueue(const char* name) : context_(new QObject) {
    // Qt gives the native thread this name when it starts.
    thread_.setObjectName(QString::fromUtf8(name));
    context_->moveToThread(&thread_);
    thread_.start();
}

SerialQueue::~SerialQueue() {
    // Quitting from a task of the queue lets every earlier task run first.
    QThread* t = &thread_;
    QMetaObject::invokeMethod(
        context_, [t] { t->quit(); }, Qt::QueuedConnection);
    thread_.wait();
    // The thread has ended, so nothing else can touch the context any more.
    delete context_;
}

void SerialQueue::async(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void SerialQueue::sync(std::function<void()> task) {
    Q_ASSERT_X(QThread::currentThread() != &thread_, "SerialQueue::sync", "called from its own queue");
    QMetaObject::invokeMethod(context_, std::move(task), Qt::BlockingQueuedConnection);
}

}  // namespace quelvo
