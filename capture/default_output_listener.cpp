#include "capture/default_output_listener.h"

#include <pulse/pulseaudio.h>

#include <string>

namespace quelvo {

namespace {

constexpr pa_usec_t RETRY_AFTER = PA_USEC_PER_SEC;

}  // namespace

// The connection and what it knows. Set up before the loop thread starts and
// torn down after it has stopped; in between only the loop thread touches it.
struct DefaultOutputListener::Watch {
    DefaultOutputListener* owner;
    pa_threaded_mainloop* loop = nullptr;
    bool loopRunning = false;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    std::string defaultSink;
    // A connection failed or was lost since the last good one, so the next
    // good one means the server is back.
    bool lost = false;

    explicit Watch(DefaultOutputListener* o) : owner(o) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    ~Watch()
    {
        if (loopRunning)
            pa_threaded_mainloop_stop(loop);
        if (retry != nullptr)
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
        dropContext();
        if (loop != nullptr)
            pa_threaded_mainloop_free(loop);
    }

    void dropContext()
    {
        if (context == nullptr)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Posting is safe from the loop thread: the owner outlives the loop (its
    // destructor stops the loop first), and Qt drops events still queued for
    // an object that is gone.
    void post(void (DefaultOutputListener::*signal)())
    {
        DefaultOutputListener* o = owner;
        QMetaObject::invokeMethod(o, [o, signal] { (o->*signal)(); }, Qt::QueuedConnection);
    }

    void connect()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quelvo device listener");
        if (context == nullptr) {
            lost = true;
            return;  // nothing to time a retry with; the listener stays quiet
        }
        pa_context_set_state_callback(context, onState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            connectionFailed();
    }

    void connectionFailed()
    {
        lost = true;
        if (retry == nullptr && context != nullptr)
            retry = pa_context_rttime_new(context, pa_rtclock_now() + RETRY_AFTER, onRetry, this);
        // The failed context is finished for good; the retry starts a new one.
        dropContext();
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* userdata)
    {
        auto* self = static_cast<Watch*>(userdata);
        api->time_free(e);
        self->retry = nullptr;
        self->connect();
    }

    static void onState(pa_context* c, void* userdata)
    {
        auto* self = static_cast<Watch*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            pa_context_set_subscribe_callback(c, onEvent, self);
            // Subscribe before reading, so no change can slip in between.
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
            if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr))
                pa_operation_unref(op);
            if (pa_operation* op = pa_context_get_server_info(c, onFirstInfo, self))
                pa_operation_unref(op);
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->connectionFailed();
            break;
        default:
            break;
        }
    }

    static void onFirstInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Watch*>(userdata);
        if (info == nullptr)
            return;  // the connection is failing; its state change follows
        self->defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        if (self->lost) {
            self->lost = false;
            self->post(&DefaultOutputListener::defaultOutputChanged);
        }
        self->post(&DefaultOutputListener::serverConnected);
    }

    static void onEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* userdata)
    {
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            // Only arrivals matter: a removed default sink also changes the
            // default, which the server event reports.
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
                static_cast<Watch*>(userdata)->post(&DefaultOutputListener::sinkAppeared);
            return;
        }
        if (facility != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        if (pa_operation* op = pa_context_get_server_info(c, onLaterInfo, userdata))
            pa_operation_unref(op);
    }

    static void onLaterInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Watch*>(userdata);
        if (info == nullptr)
            return;
        const std::string name = info->default_sink_name != nullptr ? info->default_sink_name : "";
        if (name == self->defaultSink)
            return;  // some other server setting changed
        self->defaultSink = name;
        self->post(&DefaultOutputListener::defaultOutputChanged);
    }
};

DefaultOutputListener::DefaultOutputListener(QObject* parent)
    : QObject(parent)
    , watch_(std::make_unique<Watch>(this))
{
    Watch& w = *watch_;
    w.loop = pa_threaded_mainloop_new();
    if (w.loop == nullptr)
        return;
    pa_threaded_mainloop_set_name(w.loop, "quelvo.device");
    // The loop thread does not exist yet, so this first attempt needs no lock.
    w.connect();
    w.loopRunning = pa_threaded_mainloop_start(w.loop) >= 0;
}

DefaultOutputListener::~DefaultOutputListener() = default;

}  // namespace quelvo
