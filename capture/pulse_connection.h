#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

namespace quelvo {

// One connection to the sound server for capture/: a libpulse threaded main
// loop with a thread of its own, the context on it, bounded waits for the
// thread that set it up, and the teardown in the one order libpulse allows.
// Once the loop runs, every call on the context from another thread happens
// under Lock; callbacks run on the loop thread.
class PulseConnection {
public:
    // A loop whose thread will be called `threadName` (at most 15 bytes);
    // ok() is false when libpulse could not make one.
    explicit PulseConnection(const char* threadName);
    // Stops the loop thread if the owner has not, then drops the context and
    // frees the loop.
    ~PulseConnection();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool ok() const { return loop_ != nullptr; }
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }
    pa_context* context() const { return context_; }

    // Makes a new context named `clientName` whose state changes go to
    // `onState`, and starts connecting it, never starting a server of its
    // own: no server means no connection. False when there is no context
    // (context() is null) or connecting failed at once (pa_context_errno
    // tells why).
    bool connect(const char* clientName, pa_context_notify_cb_t onState, void* userdata);
    // Disconnects and releases the context, with its callbacks cleared
    // first: none of them runs for it any more.
    void dropContext();

    // Starts and stops the loop thread. Stopping joins it: no callback runs
    // once it returns, so the owner can tear the rest down from its thread.
    bool startLoop();
    void stopLoop();

    // Holds the loop's lock for a scope.
    class Lock {
    public:
        explicit Lock(const PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Wakes a thread in waitFor(); from a callback on the loop thread.
    void wake() const { pa_threaded_mainloop_signal(loop_, 0); }

    // Under Lock, waits until `done()` holds, but not past `until` (on the
    // rtclock); callbacks that change what `done` reads call wake(). False on
    // timeout, or without a context to time the wait with.
    template <class Done>
    bool waitFor(pa_usec_t until, Done done) const {
        if (done()) return true;
        Deadline deadline{this};
        if (!armDeadline(until, &deadline)) return false;
        while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
        api()->time_free(deadline.timer);
        return done();
    }

private:
    struct Deadline {
        const PulseConnection* connection;
        pa_time_event* timer = nullptr;
        bool passed = false;
    };
    bool armDeadline(pa_usec_t until, Deadline* deadline) const;

    pa_threaded_mainloop* loop_ = nullptr;
    bool loopRunning_ = false;
    pa_context* context_ = nullptr;
};

// Owns a reference to a libpulse operation and releases it when it goes.
struct OperationUnref {
    void operator()(pa_operation* op) const { pa_operation_unref(op); }
};
using Operation = std::unique_ptr<pa_operation, OperationUnref>;

}  // namespace quelvo
