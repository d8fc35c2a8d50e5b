// Which player is followed and when its track counts as another one, over
// sequences of the players' states as the bus would report them.
#include "tracks/track_follower.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quelvo {
namespace {

using Change = TrackFollower::Change;

// One report from the bus: a player's whole state, or (state empty) its
// leaving; and what the follower must make of it.
struct Step {
    std::string player;
    // With a state the step calls update, without one it calls remove.
    std::optional<PlayerState> state;
    // The change this one report must cause, given all the steps before it.
    Change expected;
    std::string followedPlayer;  // empty: nothing followed afterwards
};

// Title and artist have the same defaults for every id, so two such states differ by their id and
// the address built from it unless a test names them.
PlayerState playing(const std::string& id, const std::string& title = "Song", const std::string& artist = "Band") {
    return {"Playing", id, title, artist, "Album", "file:///music/" + id};
}
// Works on its own copy, so the state passed in keeps its status.
PlayerState withStatus(PlayerState s, const std::string& status) {
    s.status = status;
    return s;
}
// Id, album and address stay empty, which leaves only title and artist to tell two tracks apart.
PlayerState tagsOnly(const std::string& title, const std::string& artist, const std::string& status = "Playing") {
    return {status, "", title, artist, "", ""};
}

struct Case {
    const char* name;
    // All steps of a case go to one follower in this order, so moving or removing one changes what
    // the later ones must give.
    std::vector<Step> steps;
};

// Defined above the table because the table copies these names while it is being built, and
// globals of one source file are initialised in their order here.
const std::string A = "org.mpris.MediaPlayer2.mpv";
const std::string B = "org.mpris.MediaPlayer2.firefox.instance_1_9";

// First is expected only for the first track a follower ever follows; a start after Ended is
// NewTrack, even with the same id. For the takeover case: B paused changes nothing, B playing
// takes over from A, and B pausing while A still plays gives NewTrack for A, although A's own
// track never changed. With no other player running, a pause gives None and the paused track stays
// followed. An id that replaces a placeholder, or a name that arrives late, completes the current
// track and does not start another.
const std::vector<Case> CASES = {
    {"gapless playlist: the next id while playing",
     {{A, playing("/0"), Change::First, A},
      {A, playing("/1", "Next"), Change::NewTrack, A},
      {A, playing("/2", "Third"), Change::NewTrack, A}}},
    {"pause and resume of the same track",
     {{A, playing("/0"), Change::First, A},
      {A, withStatus(playing("/0"), "Paused"), Change::None, A},
      {A, playing("/0"), Change::None, A}}},
    {"a skip while paused restarts once playing",
     {{A, playing("/0"), Change::First, A},
      {A, withStatus(playing("/0"), "Paused"), Change::None, A},
      {A, withStatus(playing("/1"), "Paused"), Change::None, A},
      {A, playing("/1"), Change::NewTrack, A}}},
    {"a player starting up names a placeholder before its first track",
     {{A, PlayerState{"Playing", "/noplaylist", "", "", "", ""}, Change::First, A},
      {A, playing("/0"), Change::None, A},
      {A, playing("/1"), Change::NewTrack, A}}},
    {"mpv names its first file before its playlist position",
     {{A, PlayerState{"Playing", "/noplaylist", "Song", "", "", "file:///music/song.wav"}, Change::First, A},
      {A, playing("/0"), Change::None, A},
      {A, playing("/1"), Change::NewTrack, A}}},
    {"metadata of the same track sent again or completed",
     {{A, playing("/0", "", ""), Change::First, A},
      {A, playing("/0"), Change::None, A},
      {A, playing("/0"), Change::None, A}}},
    {"the reserved no-track id counts as no id",
     {{A, playing("/org/mpris/MediaPlayer2/TrackList/NoTrack", "One"), Change::First, A},
      {A, playing("/org/mpris/MediaPlayer2/TrackList/NoTrack", "Two"), Change::NewTrack, A}}},
    {"no track id: title and artist tell the tracks apart",
     {{A, tagsOnly("One", "X"), Change::First, A},
      {A, tagsOnly("One", "X"), Change::None, A},
      {A, tagsOnly("One", "Y"), Change::NewTrack, A},
      {A, tagsOnly("Two", "Y"), Change::NewTrack, A}}},
    {"a name given late is the same track; a name withdrawn for a moment too",
     {{A, tagsOnly("", ""), Change::First, A},
      {A, tagsOnly("Radio song", "DJ"), Change::None, A},
      {A, tagsOnly("", ""), Change::None, A},
      {A, tagsOnly("Radio song", "DJ"), Change::None, A}}},
    {"a second player starting while the first plays takes over, and gives back",
     {{A, playing("/0"), Change::First, A},
      {B, withStatus(playing("/x"), "Paused"), Change::None, A},
      {B, playing("/x"), Change::NewTrack, B},
      {B, withStatus(playing("/x"), "Paused"), Change::NewTrack, A},
      {B, playing("/x"), Change::NewTrack, B}}},
    {"the same track id in two players is two tracks",
     {{A, playing("/0"), Change::First, A},
      {A, withStatus(playing("/0"), "Paused"), Change::None, A},
      {B, playing("/0"), Change::NewTrack, B}}},
    {"a player quitting mid-track ends it; the next one is new",
     {{A, playing("/0"), Change::First, A},
      {A, std::nullopt, Change::Ended, ""},
      {A, playing("/0"), Change::NewTrack, A}}},
    {"the playing player quitting hands over to one still playing",
     {{A, playing("/0"), Change::First, A},
      {B, playing("/x"), Change::NewTrack, B},
      {B, std::nullopt, Change::NewTrack, A}}},
    {"a paused player quitting ends its track",
     {{A, playing("/0"), Change::First, A},
      {A, withStatus(playing("/0"), "Paused"), Change::None, A},
      {A, std::nullopt, Change::Ended, ""}}},
    {"stop ends the track; playing it again is a new start",
     {{A, playing("/0"), Change::First, A},
      {A, withStatus(playing("/0"), "Stopped"), Change::Ended, ""},
      {A, withStatus(playing("/0"), "Stopped"), Change::None, ""},
      {A, playing("/0"), Change::NewTrack, A}}},
    {"players that never play are never followed",
     {{A, withStatus(playing("/0"), "Paused"), Change::None, ""},
      {B, withStatus(playing("/1"), "Stopped"), Change::None, ""},
      {B, std::nullopt, Change::None, ""},
      {A, playing("/0"), Change::First, A}}},
};

TEST(TrackFollower, FollowsThePlayerThatStartedLastAndTellsTracksApart) {
    for (const Case& c : CASES) {
        // A fresh follower for each case, since it remembers whether it has followed anything
        // before.
        TrackFollower f;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const Change got = s.state ? f.update(s.player, *s.state) : f.remove(s.player);
            EXPECT_EQ(got, s.expected) << c.name << ", step " << i;
            // An empty name stands for nothing followed, so this also catches a track that should
            // have been let go.
            EXPECT_EQ(f.followed() ? f.followed()->player : "", s.followedPlayer) << c.name << ", step " << i;
        }
    }
}

TEST(TrackFollower, TheFollowedTrackCarriesItsLatestNames) {
    TrackFollower f;
    f.update(A, playing("/0", "", ""));
    // The same id with the names filled in and no address: still the same track, whose stored
    // names must be replaced by the new ones.
    f.update(A, {"Playing", "/0", "Late title", "Late artist", "Late album", ""});
    ASSERT_TRUE(f.followed());
    EXPECT_EQ(f.followed()->title, "Late title");
    EXPECT_EQ(f.followed()->artist, "Late artist");
    EXPECT_EQ(f.followed()->album, "Late album");
    EXPECT_TRUE(f.playing());
    // A pause ends playing() but not the following, so both are checked: the track must still be
    // there to resume.
    f.update(A, withStatus(playing("/0", "Late title", "Late artist"), "Paused"));
    EXPECT_FALSE(f.playing());
    EXPECT_TRUE(f.followed());
}

}  // namespace
}  // namespace quelvo
