#include "capture/system_audio_tap.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <string>
#include <utility>

#include "audio/mixdown.h"
#include "capture/log.h"
#include "capture/pulse_connection.h"
#include "capture/resting.h"

namespace quelvo {

namespace {

// The steps of start(), in the order they run, as the user reads them.
constexpr const char* STEP_CONNECT = "Creating the system audio tap";
constexpr const char* STEP_FIND_SINK = "Finding the output device";
constexpr const char* STEP_READ_SINK = "Reading the output device";
constexpr const char* STEP_NEW_STREAM = "Creating the capture device";
constexpr const char* STEP_CONNECT_STREAM = "Setting up audio capture";
constexpr const char* STEP_STREAM_READY = "Starting audio capture";

// How long start() may wait on the server in all: it runs on the main thread,
// so a server that does not answer must not freeze the window for long.
constexpr pa_usec_t START_TIMEOUT = 3 * PA_USEC_PER_SEC;
constexpr std::uint32_t FALLBACK_RATE = 48000;
// While nothing plays, how often the server is asked whether something does;
// each answer hands the pause on as silence.
constexpr pa_usec_t QUIET_TICK = 500 * PA_USEC_PER_MSEC;

std::int32_t serverError(pa_context* context) {
    const int e = pa_context_errno(context);
    return e != 0 ? e : PA_ERR_UNKNOWN;
}

void onOperationState(pa_operation*, void* pulse) { static_cast<PulseConnection*>(pulse)->wake(); }

// Waits for an introspection request until `answered`; a dead context, a
// cancelled request or the timeout end the step with its error.
void awaitReply(PulseConnection& pulse, pa_usec_t until, Operation op, const bool& answered, const char* step) {
    pa_context* context = pulse.context();
    if (!op) throw CAError{step, serverError(context)};
    pa_operation_set_state_callback(op.get(), onOperationState, &pulse);
    const bool settled = pulse.waitFor(until, [&] {
        return answered || pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    });
    if (!answered) {
        // The reply would land in the caller's frame, which is about to go.
        pa_operation_cancel(op.get());
        throw CAError{step, settled ? serverError(context) : PA_ERR_TIMEOUT};
    }
}

struct ServerReply {
    explicit ServerReply(const PulseConnection& p) : pulse(p) {}
    const PulseConnection& pulse;
    bool answered = false;
    std::string defaultSink;
    std::string serverName;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* r = static_cast<ServerReply*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) r->defaultSink = info->default_sink_name;
    if (info != nullptr && info->server_name != nullptr) r->serverName = info->server_name;
    r->answered = true;
    r->pulse.wake();
}

struct SinkReply {
    explicit SinkReply(const PulseConnection& p) : pulse(p) {}
    const PulseConnection& pulse;
    bool answered = false;
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string monitor;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* r = static_cast<SinkReply*>(userdata);
    if (info != nullptr) {
        r->found = true;
        r->index = info->index;
        r->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
        r->spec = info->sample_spec;
        r->map = info->channel_map;
    }
    if (eol != 0) {
        r->answered = true;
        r->pulse.wake();
    }
}

// Record buffer: the server's defaults, except that it hands the data over
// in fragments of `fragment`.
pa_buffer_attr recordBuffer(std::chrono::milliseconds fragment, const pa_sample_spec& spec) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(fragment.count()) * PA_USEC_PER_MSEC, &spec));
    return attr;
}

}  // namespace

// Everything one start() builds. Once the event loop runs, `onBlock` and
// `channels` are read only by the capture thread.
struct SystemAudioTap::Capture {
    PulseConnection pulse{"quelvo.io"};
    pa_stream* stream = nullptr;
    pa_sample_spec spec{};
    // Hands the reads of one wakeup on as one block, see onRead().
    pa_defer_event* handOver = nullptr;
    std::vector<float> pending;
    BlockCallback onBlock;
    EndCallback onEnd;
    std::uint32_t channels = 0;
    // Set under the loop lock once start() has succeeded; from then on an end
    // of the stream or the connection is news for the owner, told once.
    bool running = false;
    bool endTold = false;

    // What a new stream on the same monitor needs (see rest() and wake()).
    std::uint32_t sinkIndex = PA_INVALID_INDEX;
    std::string monitor;
    pa_channel_map map{};
    bool mapFits = false;
    pa_stream_flags_t flags{};
    // The fragment the owner asks for; set under the loop lock.
    std::chrono::milliseconds fragment = SystemAudioTap::FRAGMENT;

    // Resting while nothing plays (capture/resting.h): the stream is dropped,
    // and the pause goes on as blocks of zeros, each on the server's answer
    // to the question whether something plays, so that a server that freezes
    // still shows as a capture without data.
    Resting resting{0};
    pa_time_event* quietTick = nullptr;
    pa_operation* question = nullptr;  // one at a time
    bool askAgain = false;
    bool playingSeen = false;
    // How the stream rests. PulseAudio: corked, which lets the device sleep
    // and keeps the stream's latency on the monitor, so that a device waking
    // for a player does not first render seconds in one piece (its null sink
    // does). PipeWire's pulse server unlinks a corked record stream and may
    // fail to link it again ("No such entity"): there the stream goes.
    bool corkToRest = true;
    // The first sound after a rest comes on the brisk fragment whatever was
    // asked, so that it is not held back for a whole resting one; the next
    // block goes back to `fragment`.
    bool wakingUp = false;

    Capture() = default;
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    ~Capture() {
        // Joining the loop thread first means no callback runs from here on,
        // so the rest can be torn down from this thread alone.
        pulse.stopLoop();
        if (handOver != nullptr) pulse.api()->defer_free(handOver);
        if (quietTick != nullptr) pulse.api()->time_free(quietTick);
        if (question != nullptr) {
            pa_operation_cancel(question);
            pa_operation_unref(question);
        }
        dropStream();
        // The connection goes last: the context, then the loop.
    }

    // State changes wake start() while it waits; once capture runs, a failed
    // or ended stream or connection is its end.
    static void onContextState(pa_context* ctx, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        self->pulse.wake();
        const pa_context_state_t s = pa_context_get_state(ctx);
        if (!PA_CONTEXT_IS_GOOD(s))
            self->tellEnd(std::string("the connection to the sound server ended: ") + pa_strerror(serverError(ctx)));
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        self->pulse.wake();
        const pa_stream_state_t s = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(s))
            self->tellEnd(std::string("the capture stream ended: ") + pa_strerror(serverError(self->pulse.context())));
    }

    // A record stream on the monitor with the fragment asked for, in two
    // steps; each is false (and leaves no stream) when the server refuses.
    bool newStream() {
        stream = pa_stream_new(pulse.context(), "Quelvo capture", &spec, mapFits ? &map : nullptr);
        if (stream == nullptr) return false;
        pa_stream_set_state_callback(stream, &Capture::onStreamState, this);
        pa_stream_set_read_callback(stream, &Capture::onRead, this);
        return true;
    }

    bool connectStream() {
        const pa_buffer_attr attr = recordBuffer(wakingUp ? SystemAudioTap::FRAGMENT : fragment, spec);
        if (pa_stream_connect_record(stream, monitor.c_str(), &attr, flags) < 0) {
            dropStream();
            return false;
        }
        return true;
    }

    void dropStream() {
        if (stream == nullptr) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    void tellEnd(std::string reason) {
        if (!running || endTold) return;
        endTold = true;
        if (onEnd) onEnd(std::move(reason));
    }

    // Runs on the capture thread for every batch of recorded data. The
    // server hands a fragment over in pieces (a few frames, then the rest),
    // each with a call of its own; they are gathered and go on as one mono
    // block once the loop has dispatched them all, so that one wakeup of the
    // capture thread wakes the analysis queue once.
    static void onRead(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            // A hole (no data for `bytes`) carries nothing to mix; drop it.
            if (data != nullptr) {
                const AudioBuffer buffer{self->channels, bytes, data};
                if (auto mono = mixdown(std::span<const AudioBuffer>(&buffer, 1))) {
                    if (self->pending.empty())
                        self->pending = std::move(*mono);
                    else
                        self->pending.insert(self->pending.end(), mono->begin(), mono->end());
                }
            }
            pa_stream_drop(s);
        }
        if (!self->pending.empty()) self->pulse.api()->defer_enable(self->handOver, 1);
    }

    // Everything below runs on the capture thread (or in start() under the
    // loop lock).

    // Follows the sink and its playback streams once capture runs.
    void followSink() {
        resting = Resting(pa_rtclock_now());
        pa_context_set_subscribe_callback(pulse.context(), &Capture::onServerEvent, this);
        Operation(pa_context_subscribe(
            pulse.context(),
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT), nullptr,
            nullptr));
        quietTick = pa_context_rttime_new(pulse.context(), pa_rtclock_now() + QUIET_TICK, &Capture::onQuietTick, this);
        ask();
    }

    // Asks whether a playback stream runs on the sink; the answer comes to
    // onPlayback(). A question asked while one is open is asked after it.
    void ask() {
        if (question != nullptr && pa_operation_get_state(question) == PA_OPERATION_RUNNING) {
            askAgain = true;
            return;
        }
        if (question != nullptr) pa_operation_unref(question);
        playingSeen = false;
        question = pa_context_get_sink_input_info_list(pulse.context(), &Capture::onPlayback, this);
    }

    static void onServerEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            self->ask();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->sinkIndex &&
                   type == PA_SUBSCRIPTION_EVENT_REMOVE && self->stream == nullptr) {
            // A running stream ends with its sink and says so itself.
            self->tellEnd("the output device was removed");
        }
    }

    static void onPlayback(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        if (info != nullptr && info->sink == self->sinkIndex && info->corked == 0) self->playingSeen = true;
        if (eol == 0) return;
        if (eol > 0) self->heard(self->playingSeen);  // eol < 0: no answer, so no silence either
        if (self->askAgain) {
            self->askAgain = false;
            self->ask();
        }
    }

    void heard(bool playing) {
        const pa_usec_t now = pa_rtclock_now();
        switch (resting.answered(playing, now)) {
        case Resting::Step::Rest:
            qCDebug(lcCapture, "nothing plays into the output device: capture rests");
            if (corkToRest) {
                // Corked on the brisk fragment: the device wakes at the pace
                // the stream last asked for, and the first sound after the
                // pause should not wait for a resting fragment.
                if (fragment != SystemAudioTap::FRAGMENT) askFragment(SystemAudioTap::FRAGMENT);
                Operation(pa_stream_cork(stream, 1, nullptr, nullptr));
            } else
                dropStream();
            break;
        case Resting::Step::Wake:
            handOnSilence(now);  // the rest of the pause goes before the sound
            qCDebug(lcCapture, "something plays into the output device: capture wakes");
            wakingUp = true;
            if (corkToRest) {
                Operation(pa_stream_cork(stream, 0, nullptr, nullptr));
            } else if (!newStream() || !connectStream()) {
                tellEnd(std::string("the capture stream could not start again: ") +
                        pa_strerror(serverError(pulse.context())));
            }
            break;
        case Resting::Step::Stay:
            if (resting.resting()) handOnSilence(now);
            break;
        }
    }

    static void onQuietTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* self = static_cast<Capture*>(userdata);
        if (self->resting.asking()) self->ask();
        pa_context_rttime_restart(self->pulse.context(), self->quietTick, pa_rtclock_now() + QUIET_TICK);
    }

    void handOnSilence(pa_usec_t now) {
        const auto frames = static_cast<std::size_t>(resting.takeSilence(now) * spec.rate / PA_USEC_PER_SEC);
        if (frames > 0 && onBlock) onBlock(std::vector<float>(frames, 0.0f));
    }

    // Runs on the capture thread at the start of the loop's next turn, which
    // comes without waiting, after every read of this wakeup.
    static void onHandOver(pa_mainloop_api* api, pa_defer_event* e, void* userdata) {
        api->defer_enable(e, 0);
        auto* self = static_cast<Capture*>(userdata);
        std::vector<float> block = std::move(self->pending);
        self->pending.clear();
        if (!block.empty() && self->onBlock) self->onBlock(std::move(block));
        if (self->wakingUp) {
            self->wakingUp = false;
            if (self->fragment != SystemAudioTap::FRAGMENT) self->askFragment(self->fragment);
        }
    }

    // Asks the running stream for fragments of `length`; the server adopts
    // it within about one fragment.
    void askFragment(std::chrono::milliseconds length) {
        const pa_buffer_attr attr = recordBuffer(length, spec);
        const Operation op(pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr));
        if (!op)
            qCWarning(lcCapture, "capture could not change its fragment to %lld ms: %s",
                      static_cast<long long>(length.count()), pa_strerror(serverError(pulse.context())));
    }
};

SystemAudioTap::SystemAudioTap() = default;

SystemAudioTap::~SystemAudioTap() { stop(); }

void SystemAudioTap::stop() { capture_.reset(); }

void SystemAudioTap::setFragment(std::chrono::milliseconds fragment) {
    if (fragment == fragment_) return;
    fragment_ = fragment;
    if (!capture_ || !capture_->pulse.ok()) return;
    Capture& c = *capture_;
    PulseConnection::Lock lock(c.pulse);
    c.fragment = fragment;  // for the next stream
    if (!c.running || c.stream == nullptr || pa_stream_get_state(c.stream) != PA_STREAM_READY) return;
    if (c.resting.resting()) return;  // it rests on the brisk one, see heard()
    c.wakingUp = false;
    c.askFragment(fragment);
}

double SystemAudioTap::start(BlockCallback onBlock, EndCallback onEnd) {
    stop();
    capture_ = std::make_unique<Capture>();
    Capture& c = *capture_;
    c.onBlock = std::move(onBlock);
    c.onEnd = std::move(onEnd);

    // 1. Event loop, context, connection to the server.
    if (!c.pulse.ok()) throw CAError{STEP_CONNECT, CAError::NO_EVENT_LOOP};
    pa_mainloop_api* api = c.pulse.api();
    c.handOver = api->defer_new(api, &Capture::onHandOver, &c);
    api->defer_enable(c.handOver, 0);
    if (!c.pulse.connect("Quelvo", &Capture::onContextState, &c)) {
        pa_context* failed = c.pulse.context();
        throw CAError{STEP_CONNECT, failed != nullptr ? serverError(failed) : CAError::NO_EVENT_LOOP};
    }
    if (!c.pulse.startLoop()) throw CAError{STEP_CONNECT, CAError::NO_EVENT_LOOP};
    pa_context* const context = c.pulse.context();

    PulseConnection::Lock lock(c.pulse);
    const pa_usec_t until = pa_rtclock_now() + START_TIMEOUT;
    const bool connected = c.pulse.waitFor(until, [&] {
        const pa_context_state_t s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        throw CAError{STEP_CONNECT, connected ? serverError(context) : PA_ERR_TIMEOUT};

    // 2. The default sink.
    ServerReply server{c.pulse};
    awaitReply(c.pulse, until, Operation(pa_context_get_server_info(context, onServerInfo, &server)), server.answered,
               STEP_FIND_SINK);
    if (server.defaultSink.empty()) throw CAError{STEP_FIND_SINK, CAError::NO_DEFAULT_SINK};
    c.corkToRest = server.serverName.find("PipeWire") == std::string::npos;

    // 3. Its monitor source and its format. The monitor is taken by name: a
    // generic "default monitor" alias may resolve to a microphone.
    SinkReply sink{c.pulse};
    awaitReply(c.pulse, until,
               Operation(pa_context_get_sink_info_by_name(context, server.defaultSink.c_str(), onSinkInfo, &sink)),
               sink.answered, STEP_READ_SINK);
    if (!sink.found) throw CAError{STEP_READ_SINK, serverError(context)};
    if (sink.monitor.empty()) throw CAError{STEP_READ_SINK, CAError::NO_MONITOR};

    // 4. A float stream at the sink's own rate and channel layout, so the
    // server neither resamples nor remixes.
    const bool sinkRateKnown = sink.spec.rate > 0 && sink.spec.rate <= PA_RATE_MAX;
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = sinkRateKnown ? sink.spec.rate : FALLBACK_RATE;
    spec.channels = sink.spec.channels > 0 && sink.spec.channels <= PA_CHANNELS_MAX ? sink.spec.channels : 2;
    c.mapFits = pa_channel_map_valid(&sink.map) && sink.map.channels == spec.channels;
    c.map = sink.map;
    c.channels = spec.channels;
    c.spec = spec;
    c.sinkIndex = sink.index;
    c.monitor = sink.monitor;
    c.fragment = fragment_;

    // 5. Record from the monitor. The stream stays on this sink; a change of
    // default is followed by starting again.
    // Listening is no reason to keep the output device awake (PulseAudio
    // honours the flag; see corkToRest for PipeWire).
    int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND;
    if (!sinkRateKnown) flags |= PA_STREAM_FIX_RATE;  // then the stream takes the monitor's rate
    c.flags = static_cast<pa_stream_flags_t>(flags);
    if (!c.newStream()) throw CAError{STEP_NEW_STREAM, serverError(context)};
    if (!c.connectStream()) throw CAError{STEP_CONNECT_STREAM, serverError(context)};

    // 6. The stream runs.
    const bool settled = c.pulse.waitFor(until, [&] {
        const pa_stream_state_t s = pa_stream_get_state(c.stream);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (pa_stream_get_state(c.stream) != PA_STREAM_READY) {
        // A stream that turns ready later must not record behind a failed start.
        pa_stream_set_read_callback(c.stream, nullptr, nullptr);
        pa_stream_disconnect(c.stream);
        throw CAError{STEP_STREAM_READY, settled ? serverError(context) : PA_ERR_TIMEOUT};
    }

    if (!sinkRateKnown) {
        const pa_sample_spec* actual = pa_stream_get_sample_spec(c.stream);
        c.spec.rate = actual != nullptr && actual->rate > 0 ? actual->rate : FALLBACK_RATE;
    }

    // Still under the loop lock: an end from here on is reported.
    c.running = true;
    if (restsWhenIdle_) c.followSink();
    return c.spec.rate;
}

}  // namespace quelvo
