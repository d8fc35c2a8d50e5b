// Beat replay: a file's beats tracked again once the file's tempo is known.
//
// Live, the beat tracker follows the tempo shown, which may read half,
// double or 3/2 for a while before settling (or after the last seconds
// change it); the beats of those stretches fall between or beside the
// real ones. For a file, the analyzer records what its tracker was fed
// (each hop's onset value and silence, each tempo reading and each
// restart) and, at the end, feeds it all to a fresh tracker at the file's
// tempo, from the first hop on: only a reading the estimator called stable
// and kept for HELD_SECONDS of sound (until another reading, a restart or
// the end: a change of tempo that lasts) stays, moved by octaves to the one
// nearest the file's tempo. On the development pieces
// of the tempo data set (all of one tempo), every stable reading at other
// than the file's tempo (3/2 or 4/3 for a phrase) lasted 5 s at most, and
// one of 1 s was enough to put the beats of a piece a third of a beat off
// for the rest of it. Beat F-measure there: 0.763 following
// the precise tempo as shown, 0.850 replayed with every stable reading,
// 0.862 with those held 8 s, as at the file's tempo throughout (which would
// lose the beat after a change of tempo within a file); 0.831 taking also
// the readings just before a stable one that agree with it (where a change
// began), which lengthens the stretches of a stable reading at a wrong
// tempo.
//
// Storage grows with the file: 5 bytes a hop (some 1.7 MB an hour at
// 48 kHz) and 24 bytes a tempo reading or restart (a byte more each while
// replaying); nothing else.
#pragma once

#include "engine/beat_tracker.h"

#include <cstdint>
#include <vector>

namespace quelvo {

class BeatReplay {
public:
    // What the tracker is fed, in the same order.
    void hop(float onset, bool silent);
    void setTempo(double bpm, bool stable);  // as shown
    void restart();
    // Forgets everything.
    void reset();

    static constexpr double HELD_SECONDS = 8.0;

    // Feeds everything recorded to `fresh` (newly constructed, with the live
    // tracker's arguments) at `fileBpm` as above, and commits its beats. False, leaving `fresh` as it was, when no
    // tempo was recorded or fileBpm is not a tempo.
    bool replay(double fileBpm, BeatTracker& fresh) const;

private:
    std::vector<float> onsets_;
    std::vector<unsigned char> silent_;
    // Tempos and restarts, in order.
    struct Event {
        std::int64_t beforeHop;
        double bpm;  // 0: a restart
        bool stable;
    };
    std::vector<Event> events_;
};

}  // namespace quelvo
