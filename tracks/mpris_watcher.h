// Follows the media players on the session bus (every name under
// org.mpris.MediaPlayer2.) as they come and go, and feeds what they say about
// playback and their tracks to a TrackFollower. Only translates: which player
// counts and whether its track changed is the follower's decision.
//
// Every call to the bus is asynchronous and bounded by CALL_TIMEOUT_MS; a
// player that does not answer is followed from its signals alone. Without a
// session bus it does nothing and says so once in the log.
#pragma once

#include "tracks/track_follower.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>

class QDBusMessage;

namespace quelvo {

class MprisWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int CALL_TIMEOUT_MS = 2000;

    explicit MprisWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // Whether a bus was there to follow.
    bool connected() const { return connected_; }
    const TrackFollower& follower() const { return follower_; }

signals:
    // After every update of a player's state, with the follower's verdict.
    void updated(TrackFollower::Change change);

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void propertiesChanged(const QDBusMessage& message);

private:
    void listPlayers();
    void fetch(const QString& name);
    void merge(const QString& name, const QVariantMap& properties);
    void forget(const QString& name);

    QDBusConnection bus_;
    bool connected_ = false;
    TrackFollower follower_;
    // Each player's well-known name with its unique owner (signals come from
    // the owner) and its state as last heard.
    struct Player {
        QString owner;
        PlayerState state;
    };
    std::map<QString, Player> players_;
};

}  // namespace quelvo
