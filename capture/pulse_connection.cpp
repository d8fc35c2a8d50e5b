/*
 * Manages the life of a libpulse main loop and the context on it. The loop exists from
 * construction, and its thread runs between startLoop() and stopLoop().
 */
#include "capture/pulse_connection.h"

namespace quelvo {

PulseConnection::PulseConnection(const char* threadName) : loop_(pa_threaded_mainloop_new()) {
    if (loop_ != nullptr) pa_threaded_mainloop_set_name(loop_, threadName);
}

PulseConnection::~PulseConnection() {
    // Joining the thread first lets the context go without the lock, as no callback can still be
    // using it.
    stopLoop();
    dropContext();
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::connect(const char* clientName, pa_context_notify_cb_t onState, void* userdata) {
    context_ = pa_context_new(api(), clientName);
    if (context_ == nullptr) return false;
    // Set before connecting so that no state change is missed.
    pa_context_set_state_callback(context_, onState, userdata);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseConnection::dropContext() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseConnection::startLoop() {
    // Remembered so that stopLoop() joins only a thread that started, and a second stop does
    // nothing.
    loopRunning_ = pa_threaded_mainloop_start(loop_) >= 0;
    return loopRunning_;
}

void PulseConnection::stopLoop() {
    if (loopRunning_) pa_threaded_mainloop_stop(loop_);
    loopRunning_ = false;
}

bool PulseConnection::armDeadline(pa_usec_t until, Deadline* deadline) const {
    if (context_ == nullptr) return false;
    // The wait in waitFor() has no timeout of its own; this timer fires on the loop thread, marks
    // the deadline as passed and wakes the waiter.
    deadline->timer = pa_context_rttime_new(
        context_, until,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* d = static_cast<Deadline*>(userdata);
            d->passed = true;
            d->connection->wake();
        },
        deadline);
    return deadline->timer != nullptr;
}

}  // namespace quelvo
