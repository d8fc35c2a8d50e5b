/*
 * Keeps one history entry for the track in progress and turns the follower's changes into its
 * start, its end and a delayed reset of the model. A change from the watcher goes through
 * updated(), which first adds the time just past, then closes or opens the entry, then copies in
 * the names. A finished entry takes its key, tempo and tuning from the model at that moment, so
 * finish() has to run before the restart timer fires. The destructor finishes the last entry, so
 * the model must outlive the keeper.
 */
#include "tracks/track_keeper.h"

#include "model/model.h"
#include "model/settings.h"
#include "notation/notation.h"
#include "tracks/log.h"

namespace quelvo {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// "org.mpris.MediaPlayer2.vlc.instance123" -> "vlc"
QString playerName(const std::string& busName) {
    QString name = q(busName).mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    // Without an instance part indexOf gives -1, and left(-1) returns the whole string, so
    // "org.mpris.MediaPlayer2.vlc" also gives "vlc".
    return name.left(name.indexOf(QStringLiteral(".instance")));
}

}  // namespace

TrackKeeper::TrackKeeper(Model& model, QDBusConnection bus, HistoryFile history, QObject* parent)
    : QObject(parent),
      model_(model),
      watcher_(std::move(bus)),
      history_(std::move(history)),
      remember_(storedRememberTracks()) {
    connect(&watcher_, &MprisWatcher::updated, this, &TrackKeeper::updated);
    restart_.setSingleShot(true);
    restart_.setInterval(RESTART_DELAY_MS);
    connect(&restart_, &QTimer::timeout, this, [this] {
        qCDebug(lcTracks, "another track: the analysis starts afresh");
        model_.reset();
        emit restarted();
    });
}

TrackKeeper::~TrackKeeper() { finish(); }

QString TrackKeeper::trackText() const {
    const std::optional<Track>& t = watcher_.follower().followed();
    if (!t) {
        return {};
    }
    const QString title = q(t->title).simplified();
    const QString artist = q(t->artist).simplified();
    if (title.isEmpty() || artist.isEmpty()) {
        return title + artist;
    }
    return title + QStringLiteral(" \u2014 ") + artist;
}

void TrackKeeper::setRemembers(bool on) {
    remember_ = on;
    storeRememberTracks(on);
}

void TrackKeeper::updated(TrackFollower::Change change) {
    countPlaying();
    switch (change) {
    case TrackFollower::Change::NewTrack:
        // The ended track's results are taken before the new one's sound
        // reaches them; several changes in a row restart once.
        finish();
        begin();
        restart_.start();
        break;
    case TrackFollower::Change::First: begin(); break;
    case TrackFollower::Change::Ended: finish(); break;
    case TrackFollower::Change::None: break;
    }
    // Names given late belong to the track in progress.
    const std::optional<Track>& t = watcher_.follower().followed();
    // A new entry gets its names here, as begin() sets only the start time and the player; after
    // an end there is no entry and this is skipped.
    if (current_ && t) {
        current_->title = q(t->title);
        current_->artist = q(t->artist);
        current_->album = q(t->album);
    }
    wasPlaying_ = watcher_.follower().playing();
    emit trackChanged();
}

void TrackKeeper::countPlaying() {
    // Time counts only if the track was playing at the previous look: with a look at each change,
    // 20 s playing, 60 s paused and 15 s playing add up to 35 heard seconds.
    if (current_ && wasPlaying_ && sinceLook_.isValid()) {
        current_->heardSeconds += static_cast<double>(sinceLook_.nsecsElapsed()) * 1e-9;
    }
    sinceLook_.start();
}

void TrackKeeper::begin() {
    const std::optional<Track>& t = watcher_.follower().followed();
    current_.emplace();
    current_->start = QDateTime::currentDateTimeUtc();
    current_->player = t ? playerName(t->player) : QString();
    wasPlaying_ = watcher_.follower().playing();
    sinceLook_.start();
}

void TrackKeeper::finish() {
    countPlaying();
    std::optional<HistoryEntry> ended = std::move(current_);
    // Moving out of an optional leaves it engaged with a moved-from entry, so the reset is what
    // marks that no track is in progress and keeps a second finish() from writing again.
    current_.reset();
    if (!ended || !remember_ || ended->heardSeconds < rememberedSeconds_) {
        return;
    }
    const Model::Standing st = model_.standing();
    HistoryEntry& e = *ended;
    if (st.key) {
        e.key = q(shortKeyName(st.key->tonic, st.key->minor));
        e.camelot = q(camelot(st.key->tonic, st.key->minor));
    }
    e.precise = model_.preciseAnalysis();
    if (st.preciseKey) {
        e.preciseKey = q(shortKeyName(st.preciseKey->tonic, st.preciseKey->minor));
        e.preciseCamelot = q(camelot(st.preciseKey->tonic, st.preciseKey->minor));
    }
    e.tempoMultiplier = model_.tempoMul();
    if (st.bpm) {
        e.rawBpm = st.bpm->value;
        e.bpm = st.bpm->value * e.tempoMultiplier;
    }
    e.tuningCents = st.tuningCents;
    QString error;
    if (!history_.append(e, &error)) {
        // Once for as long as the same failure repeats.
        if (error != loggedFailure_) {
            qCWarning(lcTracks, "the recent tracks cannot be kept: %s", qUtf8Printable(error));
        }
        loggedFailure_ = error;
        return;
    }
    // A success forgets the failure, so the same error is logged again if it returns later.
    loggedFailure_.clear();
    emit remembered();
}

}  // namespace quelvo
