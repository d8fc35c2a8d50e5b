#pragma once

#include <cstdint>

namespace quelvo {

// When a capture may rest. While nobody plays into the sink its monitor
// carries nothing but silence, and a stream that reads it keeps the output
// device from sleeping, on PulseAudio and on PipeWire alike (pipewire-pulse
// does not honour PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND). So the capture drops
// its stream REST_AFTER_US after the server first told of no playback stream
// on the sink, and opens a new one as soon as it tells of one again. The pause
// in between goes on as silence, measured here.
//
// Pure: the caller tells what the server answered and when (microseconds on
// a monotonic clock); no server, no thread of its own.
class Resting {
public:
    // Short enough that the device sleeps within a second of the server's
    // own idle timeout; long enough that a player pausing its stream for a
    // moment between two tracks keeps the capture.
    static constexpr std::uint64_t REST_AFTER_US = 300'000;
    // The most silence one answer hands on: after a long wait for the server
    // (one that froze) the gap is not made up in full.
    static constexpr std::uint64_t LONGEST_SILENCE_US = 2'000'000;

    // A capture that starts at `now` counts as having just heard something.
    explicit Resting(std::uint64_t now) : lastPlaying_(now) {}

    enum class Step { Stay, Rest, Wake };
    // The server answered at `now` whether a playback stream runs on the
    // sink; returns whether the capture should drop its stream (Rest), open
    // one again (Wake) or stay as it is.
    Step answered(bool playing, std::uint64_t now);

    bool resting() const { return resting_; }
    // Whether the server should be asked again at the next tick: while
    // nothing plays (to rest, or to hand the pause on), not while music
    // plays, whose end the server announces.
    bool asking() const { return resting_ || !playing_; }

    // The silence of the rest not yet handed on, up to `now`, at most
    // LONGEST_SILENCE_US; each moment is counted once.
    std::uint64_t takeSilence(std::uint64_t now);

private:
    std::uint64_t lastPlaying_;
    std::uint64_t silentSince_ = 0;
    bool playing_ = true;
    bool resting_ = false;
};

}  // namespace quelvo
