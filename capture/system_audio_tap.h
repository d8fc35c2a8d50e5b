#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/ca_error.h"

namespace quelvo {

// Captures what the computer plays: a record stream on the monitor of the
// sound server's default sink, i.e. the mix of all applications, never a
// microphone, and without changing what the user hears. What the stream
// delivers at one wakeup (a fragment, FRAGMENT unless asked otherwise)
// becomes one mono block, handed to the callback on the capture's own thread
// ("quelvo.io"), one block after another.
//
// While nothing plays into the sink the capture rests (capture/resting.h),
// so that the server may suspend the output device: the stream is corked
// (PulseAudio) or dropped (PipeWire), and the pause reaches the callback as
// blocks of zeros, about two a second, each after the server has answered, so
// a frozen server still shows as a capture that delivers nothing. The first
// sound after a pause arrives without a restart, on a brisk fragment.
//
// start() and stop() belong to one thread (the main thread).
class SystemAudioTap {
public:
    // Each fragment wakes the capture thread and queues one analysis task,
    // and each wakeup costs about the same whatever it carries. The display
    // polls every 150 ms: fragments of 100 ms give every poll something new
    // (10 wakeups a second, against 83 at the server's default of 12 ms).
    static constexpr std::chrono::milliseconds FRAGMENT{100};
    // For when nobody watches the live values or nothing is heard: the
    // results are the same, only up to this much later. PipeWire hands over
    // at most its largest quantum (by default 8192 frames, 171 ms at 48 kHz).
    static constexpr std::chrono::milliseconds RESTING_FRAGMENT{500};

    using BlockCallback = std::function<void(std::vector<float>)>;
    // Why a running capture ended, in the user's words with the server's own.
    using EndCallback = std::function<void(std::string reason)>;

    SystemAudioTap();
    // Releases the capture, as stop() does.
    ~SystemAudioTap();

    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // Releases any earlier capture, then connects to the sound server and
    // starts capturing. Returns the sample rate of the blocks in hertz (always
    // positive). Throws CAError naming the step that failed; whatever was
    // built up to then stays until the next start() or stop(). Every wait on
    // the server is bounded, so a stuck server ends in an error, not a hang.
    //
    // `onBlock` runs on the capture thread and must not block: it should only
    // hand the block on. It must not call start() or stop().
    //
    // `onEnd` runs once, on the capture thread, when the stream or the
    // connection fails or ends after start() has returned: the server went
    // away, or the sink was removed. Never for a failed start (that throws)
    // and never during stop(). Like `onBlock` it should only hand the news on.
    double start(BlockCallback onBlock, EndCallback onEnd = {});

    // Releases everything start() built. After it returns no block callback
    // runs any more. Safe at any time, also on a fresh or failed tap.
    void stop();

    // How much audio one block should carry, for this capture and the next
    // ones. The server may deliver less, and a change reaches a running
    // capture within about one fragment of the old length.
    void setFragment(std::chrono::milliseconds fragment);
    std::chrono::milliseconds fragment() const { return fragment_; }

    // Whether the captures started from now on rest while nothing plays (the
    // default). One that does not reads its stream in silence too, as a look
    // at what the server itself delivers needs: a stream playing into the
    // sink would set the pace of delivery instead.
    void setRestsWhenIdle(bool rests) { restsWhenIdle_ = rests; }

private:
    struct Capture;
    std::unique_ptr<Capture> capture_;
    std::chrono::milliseconds fragment_ = FRAGMENT;
    bool restsWhenIdle_ = true;
};

}  // namespace quelvo
