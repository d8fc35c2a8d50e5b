#include "capture/default_output_listener.h"

#include "capture/pulse_connection.h"

#include <string>

namespace quelvo {

namespace {

constexpr pa_usec_t RETRY_AFTER = PA_USEC_PER_SEC;

}  // namespace

// The connection and what it knows. Set up before the loop thread starts and
// torn down after it has stopped; in between only the loop thread touches it.
struct DefaultOutputListener::Watch {
    DefaultOutputListener* owner;
    PulseConnection pulse{"quelvo.device"};
    pa_time_event* retry = nullptr;
    std::string defaultSink;
    // A connection failed or was lost since the last good one, so the next
    // good one means the server is back.
    bool lost = false;

    explicit Watch(DefaultOutputListener* o) : owner(o) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    ~Watch() {
        pulse.stopLoop();
        if (retry != nullptr) pulse.api()->time_free(retry);
    }

    // Posting is safe from the loop thread: the owner outlives the loop (its
    // destructor stops the loop first), and Qt drops events still queued for
    // an object that is gone.
    void post(void (DefaultOutputListener::*signal)()) {
        DefaultOutputListener* o = owner;
        QMetaObject::invokeMethod(
            o, [o, signal] { (o->*signal)(); }, Qt::QueuedConnection);
    }

    void connect() {
        if (pulse.connect("Quelvo device listener", onState, this)) return;
        if (pulse.context() == nullptr) {
            lost = true;
            return;  // nothing to time a retry with; the listener stays quiet
        }
        connectionFailed();
    }

    void connectionFailed() {
        lost = true;
        if (retry == nullptr && pulse.context() != nullptr)
            retry = pa_context_rttime_new(pulse.context(), pa_rtclock_now() + RETRY_AFTER, onRetry, this);
        // The failed context is finished for good; the retry starts a new one.
        pulse.dropContext();
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata) {
        auto* self = static_cast<Watch*>(userdata);
        api->time_free(e);
        self->retry = nullptr;
        self->connect();
    }

    static void onState(pa_context* c, void* userdata) {
        auto* self = static_cast<Watch*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(c, onEvent, self);
            // Subscribe before reading, so no change can slip in between.
            const auto mask =
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
            // The replies go to the callbacks; nothing here waits for them.
            const Operation subscribed(pa_context_subscribe(c, mask, nullptr, nullptr));
            const Operation asked(pa_context_get_server_info(c, onFirstInfo, self));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: self->connectionFailed(); break;
        default: break;
        }
    }

    static void onFirstInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Watch*>(userdata);
        if (info == nullptr) return;  // the connection is failing; its state change follows
        self->defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        if (self->lost) {
            self->lost = false;
            self->post(&DefaultOutputListener::defaultOutputChanged);
        }
        self->post(&DefaultOutputListener::serverConnected);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            // Only arrivals matter: a removed default sink also changes the
            // default, which the server event reports.
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
                static_cast<Watch*>(userdata)->post(&DefaultOutputListener::sinkAppeared);
            return;
        }
        if (facility != PA_SUBSCRIPTION_EVENT_SERVER) return;
        const Operation asked(pa_context_get_server_info(c, onLaterInfo, userdata));
    }

    static void onLaterInfo(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Watch*>(userdata);
        if (info == nullptr) return;
        const std::string name = info->default_sink_name != nullptr ? info->default_sink_name : "";
        if (name == self->defaultSink) return;  // some other server setting changed
        self->defaultSink = name;
        self->post(&DefaultOutputListener::defaultOutputChanged);
    }
};

DefaultOutputListener::DefaultOutputListener(QObject* parent) : QObject(parent), watch_(std::make_unique<Watch>(this)) {
    Watch& w = *watch_;
    if (!w.pulse.ok()) return;
    // The loop thread does not exist yet, so this first attempt needs no lock.
    w.connect();
    w.pulse.startLoop();
}

DefaultOutputListener::~DefaultOutputListener() = default;

}  // namespace quelvo
