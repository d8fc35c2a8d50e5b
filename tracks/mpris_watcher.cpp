/*
 * Keeps a map of the players on the bus and passes each change in it to the follower. Names enter
 * the map from one listing at the start and from owner changes after that. A full fetch and the
 * players' own change signals both end in merge(), which updates the stored state and emits the
 * follower's verdict; forget() does the same for a player that leaves. Replies arrive later
 * through the event loop, so a player may be gone by then and is looked up again.
 */
#include "tracks/mpris_watcher.h"

#include "tracks/log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace quelvo {

namespace {

const QString PREFIX = QStringLiteral("org.mpris.MediaPlayer2.");
const QString PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");
const QString BUS_NAME = QStringLiteral("org.freedesktop.DBus");
const QString BUS_PATH = QStringLiteral("/org/freedesktop/DBus");

// A map inside a variant arrives still marshalled.
QVariantMap asMap(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    }
    return v.toMap();
}

// Track ids may come as object paths and artists as a list, so "A" and "B" become "A, B". A
// missing value gives an empty text.
QString asText(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return v.value<QDBusObjectPath>().path();
    }
    if (v.metaType() == QMetaType::fromType<QStringList>()) {
        return v.toStringList().join(QStringLiteral(", "));
    }
    return v.toString();
}

std::string utf8(const QVariant& v) { return asText(v).toStdString(); }

// Replaces all five fields: a key missing from the new map clears the old value, so nothing of the
// previous track lingers.
void readMetadata(const QVariantMap& m, PlayerState& s) {
    s.trackId = utf8(m.value(QStringLiteral("mpris:trackid")));
    s.title = utf8(m.value(QStringLiteral("xesam:title")));
    s.artist = utf8(m.value(QStringLiteral("xesam:artist")));
    s.album = utf8(m.value(QStringLiteral("xesam:album")));
    s.url = utf8(m.value(QStringLiteral("xesam:url")));
}

}  // namespace

MprisWatcher::MprisWatcher(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    connected_ = bus_.isConnected();
    // Without a bus no signal is connected and no call made, so the map stays empty and updated()
    // is never emitted.
    if (!connected_) {
        qCInfo(lcTracks, "no session bus: tracks are not followed (%s)", qUtf8Printable(bus_.lastError().message()));
        return;
    }
    bus_.connect(BUS_NAME, BUS_PATH, BUS_NAME, QStringLiteral("NameOwnerChanged"), this,
                 SLOT(nameOwnerChanged(QString, QString, QString)));
    // From any sender: players are told apart by their unique names.
    bus_.connect(QString(), PATH, PROPERTIES, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QDBusMessage)));
    // Comes after the signals are connected, so that a player starting in between is not missed.
    listPlayers();
}

void MprisWatcher::listPlayers() {
    const QDBusMessage call = QDBusMessage::createMethodCall(BUS_NAME, BUS_PATH, BUS_NAME, QStringLiteral("ListNames"));
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // Deleted later because the watcher is still emitting the signal that runs this handler;
        // done first so that the early return is covered too.
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            qCWarning(lcTracks, "the session bus does not list its names: %s", qUtf8Printable(reply.error().message()));
            return;
        }
        for (const QString& name : reply.value()) {
            // A name may already have come in through nameOwnerChanged() before this reply; it
            // then has its entry and its own fetch.
            if (name.startsWith(PREFIX) && players_.find(name) == players_.end()) {
                // Creates the empty entry. Without it the reply handler in fetch() would take the
                // player for gone.
                players_[name];
                fetch(name);
            }
        }
    });
}

void MprisWatcher::fetch(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(name, PATH, PROPERTIES, QStringLiteral("GetAll"));
    call << PLAYER_INTERFACE;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call, CALL_TIMEOUT_MS), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        const auto it = players_.find(name);
        if (it == players_.end()) {
            return;  // gone meanwhile
        }
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCDebug(lcTracks, "%s does not tell its state: %s", qUtf8Printable(name),
                    qUtf8Printable(reply.errorMessage()));
            return;
        }
        // The reply's sender is the player's unique name, the one its signals carry, so
        // propertiesChanged() can match them to this entry.
        it->second.owner = reply.service();
        merge(name, asMap(reply.arguments().at(0)));
    });
}

void MprisWatcher::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
    Q_UNUSED(oldOwner);
    if (!name.startsWith(PREFIX)) {
        return;
    }
    // An empty new owner means that the name was given up.
    if (newOwner.isEmpty()) {
        forget(name);
        return;
    }
    Player& p = players_[name];
    // An empty owner belongs to an entry just made, or to a listed player whose first reply is
    // still due; neither is a takeover.
    if (!p.owner.isEmpty() && p.owner != newOwner) {
        // Another program took the name over: a new player.
        forget(name);
        // forget() has destroyed the entry that p refers to, so p must not be used from here on.
        // The fresh entry carries over nothing from the old owner.
        players_[name];
    }
    players_[name].owner = newOwner;
    // Signals bring only what changes, so the full state has to be asked for once.
    fetch(name);
}

void MprisWatcher::forget(const QString& name) {
    // A name that was not in the map ends here, without a signal.
    if (players_.erase(name) == 0) {
        return;
    }
    qCDebug(lcTracks, "%s left", qUtf8Printable(name));
    emit updated(follower_.remove(name.toStdString()));
}

void MprisWatcher::propertiesChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The same signal also announces changes of other interfaces at this path; the first argument
    // tells which one it is.
    if (args.size() < 2 || args.at(0).toString() != PLAYER_INTERFACE) {
        return;
    }
    const QVariantMap changed = asMap(args.at(1));
    const QStringList invalidated = args.size() > 2 ? args.at(2).toStringList() : QStringList();
    for (auto& [name, p] : players_) {
        // The loop goes on after a match, since one program can own several player names. Neither
        // fetch() nor merge() adds or removes entries during it: the first only sends a call, the
        // second finds its name present.
        if (p.owner != message.service()) {
            continue;
        }
        // A property said to have changed without its value is asked for.
        if (invalidated.contains(QStringLiteral("PlaybackStatus")) ||
            invalidated.contains(QStringLiteral("Metadata"))) {
            fetch(name);
        }
        merge(name, changed);
    }
}

// Takes full and partial property maps alike: what is absent keeps its last value. A signal with
// only PlaybackStatus "Paused" changes the status and leaves title and artist as they were.
void MprisWatcher::merge(const QString& name, const QVariantMap& properties) {
    const bool status = properties.contains(QStringLiteral("PlaybackStatus"));
    const bool metadata = properties.contains(QStringLiteral("Metadata"));
    if (!status && !metadata) {
        return;  // volume, position, rate and the like
    }
    PlayerState& s = players_[name].state;
    if (status) {
        s.status = properties.value(QStringLiteral("PlaybackStatus")).toString().toStdString();
    }
    if (metadata) {
        readMetadata(asMap(properties.value(QStringLiteral("Metadata"))), s);
    }
    qCDebug(lcTracks, "%s: %s, track %s", qUtf8Printable(name), s.status.c_str(), trackIdentity(s).c_str());
    // The follower gets the whole merged state, not just the change, under the same name that
    // forget() later removes.
    emit updated(follower_.update(name.toStdString(), s));
}

}  // namespace quelvo
