// Starts the analysis afresh, as "Reset analysis" does, whenever the players
// announce another track (see TrackFollower), so that a new piece is
// analysed on its own from its first second instead of after the previous
// one's evidence has faded; and, when a track that played long enough ends,
// writes it to the recent tracks with the results it ended with. Lives on
// the main thread with the model.
#pragma once

#include "tracks/history.h"
#include "tracks/mpris_watcher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace quelvo {

class Model;

class TrackKeeper : public QObject {
    Q_OBJECT
public:
    // A track that played for less is not remembered.
    static constexpr double REMEMBERED_SECONDS = 30.0;
    // How long after a player announces another track the analysis restarts:
    // a player announces the next track of a gapless playlist while the end
    // of the previous one is still in its and the sound server's buffers,
    // and that end would otherwise open the new track's analysis. Without a
    // delay, 1 change in 4 showed the old key again; with 250 ms none of 12
    // in bench/track-follow.sh did, and the new tempo shows 5.6-5.8 s after
    // the announcement (500 ms put it at 6 s).
    static constexpr int RESTART_DELAY_MS = 250;

    TrackKeeper(Model& model, QDBusConnection bus, HistoryFile history = HistoryFile(), QObject* parent = nullptr);
    // Remembers the track in progress, if it played long enough.
    ~TrackKeeper() override;

    const MprisWatcher& watcher() const { return watcher_; }
    HistoryFile& history() { return history_; }
    // "Title — Artist" of the followed track (whichever of them is known),
    // empty when no track is followed or it has no name.
    QString trackText() const;

    // Whether ended tracks are written; remembered between runs.
    bool remembers() const { return remember_; }
    void setRemembers(bool on);
    // For tests: how long a track must play to be remembered.
    void setRememberedSeconds(double seconds) { rememberedSeconds_ = seconds; }

signals:
    // The analysis was restarted for another track.
    void restarted();
    // The followed track, or what is known of it, changed.
    void trackChanged();
    // An entry was added to the recent tracks.
    void remembered();

private:
    void updated(TrackFollower::Change change);
    void begin();
    void finish();
    void countPlaying();

    Model& model_;
    MprisWatcher watcher_;
    HistoryFile history_;
    bool remember_ = true;
    double rememberedSeconds_ = REMEMBERED_SECONDS;
    // The track in progress: its entry so far, whether it played at the last
    // look, and the time since then.
    std::optional<HistoryEntry> current_;
    bool wasPlaying_ = false;
    QElapsedTimer sinceLook_;
    QString loggedFailure_;
    QTimer restart_;
};

}  // namespace quelvo
