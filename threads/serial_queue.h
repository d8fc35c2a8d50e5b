#pragma once

#include <QThread>

#include <functional>

namespace quelvo {

// A sequential work queue: one named thread with its own event loop. Tasks run
// one at a time, off the main thread, in the order they were submitted, so
// state that only its tasks touch needs no lock.
class SerialQueue {
public:
    explicit SerialQueue(const char* name);
    // Runs the tasks already submitted, then ends and joins the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Submits a task without waiting for it.
    void async(std::function<void()> task);
    // Submits a task and returns once it and every task submitted before it
    // have run. Never call it from a task of this queue: it would wait for itself.
    void sync(std::function<void()> task);

private:
    QThread thread_;
    QObject* context_;  // lives on thread_; tasks are posted to it
};

}  // namespace quelvo
