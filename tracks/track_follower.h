// Which media player is playing, and whether what it plays is another track
// than the one followed before. Pure: fed the players' properties as they
// stand (the bus side merges partial updates into whole states), it answers
// with what changed, so every case can be tried without a bus.
//
// The playing player is one whose status is "Playing"; with several, the one
// that started playing last. A track is told from another by its track id,
// or by title and artist when the player gives no id (by its address when it
// gives neither); an id with nothing else said about the track, or mpv's id
// for no playlist position, is no track yet. A seek, a pause and resume, or
// metadata arriving later for the same track change nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quelvo {

// What a player says about itself, as the media player interface names it.
struct PlayerState {
    std::string status;  // "Playing", "Paused", "Stopped" (anything else: not playing)
    std::string trackId;
    std::string title;
    std::string artist;  // several artists joined by ", "
    std::string album;
    std::string url;

    bool operator==(const PlayerState&) const = default;
};

struct Track {
    std::string player;    // the player's bus name
    std::string identity;  // what tells this track from the next; empty when the player says nothing
    std::string title;
    std::string artist;
    std::string album;
};

class TrackFollower {
public:
    enum class Change {
        None,
        First,     // the first track followed: what has been heard is its own
        NewTrack,  // another track, or another player, plays now: start afresh
        Ended,     // the followed track's player stopped or went away
    };

    Change update(const std::string& player, const PlayerState& state);
    Change remove(const std::string& player);

    // The followed track, while one is followed (also while it is paused).
    const std::optional<Track>& followed() const { return followed_; }
    // Whether the followed track is playing now.
    bool playing() const;

private:
    struct Player {
        PlayerState state;
        std::uint64_t playingSince = 0;  // order of its last start of playing
    };
    Change settle();

    std::map<std::string, Player> players_;
    std::uint64_t starts_ = 0;
    std::optional<Track> followed_;
    bool followedAny_ = false;
};

// What tells the tracks of one player apart (see the top of this file).
std::string trackIdentity(const PlayerState& state);

}  // namespace quelvo
