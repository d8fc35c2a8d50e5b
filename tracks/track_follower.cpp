#include "tracks/track_follower.h"

namespace quelvo {

namespace {

constexpr const char* PLAYING = "Playing";
// The id the interface reserves for "no track".
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// mpv's script gives this id until its playlist position is set, at times
// already with the first file's title and address (half the starts here with
// a title given on mpv's command line, rarely without).
constexpr const char* NO_PLAYLIST_POSITION = "/noplaylist";

}  // namespace

std::string trackIdentity(const PlayerState& s) {
    // An id alone, with nothing said about the track, is a placeholder (a
    // player starting up reports one before its first file is open).
    if ((s.title.empty() && s.artist.empty() && s.url.empty()) || s.trackId == NO_PLAYLIST_POSITION) {
        return {};
    }
    if (!s.trackId.empty() && s.trackId != NO_TRACK) {
        return "id:" + s.trackId;
    }
    if (!s.title.empty() || !s.artist.empty()) {
        return "tags:" + s.title + '\x1f' + s.artist;
    }
    if (!s.url.empty()) {
        return "url:" + s.url;
    }
    return {};
}

TrackFollower::Change TrackFollower::update(const std::string& player, const PlayerState& state) {
    Player& p = players_[player];
    if (state.status == PLAYING && p.state.status != PLAYING) {
        p.playingSince = ++starts_;
    }
    p.state = state;
    return settle();
}

TrackFollower::Change TrackFollower::remove(const std::string& player) {
    players_.erase(player);
    return settle();
}

bool TrackFollower::playing() const {
    if (!followed_) {
        return false;
    }
    const auto it = players_.find(followed_->player);
    return it != players_.end() && it->second.state.status == PLAYING;
}

TrackFollower::Change TrackFollower::settle() {
    const std::string* playingName = nullptr;
    const Player* playing = nullptr;
    for (const auto& [name, p] : players_) {
        if (p.state.status == PLAYING && (!playing || p.playingSince > playing->playingSince)) {
            playingName = &name;
            playing = &p;
        }
    }
    if (!playing) {
        // Nothing plays. A pause keeps the track; a stop or a player gone
        // ends it.
        if (!followed_) {
            return Change::None;
        }
        const auto it = players_.find(followed_->player);
        if (it != players_.end() && it->second.state.status == "Paused") {
            return Change::None;
        }
        followed_.reset();
        return Change::Ended;
    }
    Track now{*playingName, trackIdentity(playing->state), playing->state.title, playing->state.artist,
              playing->state.album};
    if (followed_ && followed_->player == now.player &&
        (now.identity == followed_->identity || now.identity.empty() || followed_->identity.empty())) {
        // The same track, perhaps with more (or, briefly, less) said about it:
        // a player may name a track some time after it starts.
        if (!now.identity.empty()) {
            followed_ = std::move(now);
        }
        return Change::None;
    }
    const bool first = !followedAny_;
    followedAny_ = true;
    followed_ = std::move(now);
    return first ? Change::First : Change::NewTrack;
}

}  // namespace quelvo
