// The recent tracks: one JSON object per line in
// $XDG_DATA_HOME/quelvo/history.jsonl (~/.local/share/quelvo/history.jsonl),
// oldest first. Each line is written whole with one write() and synced, so a
// crash loses at most the track in progress; a damaged line is skipped on
// reading. At most MAX_ENTRIES are kept, the oldest dropped first. Nothing
// of it leaves the machine.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace quelvo {

// One track as it ended. Texts are as the players gave them (cut to
// MAX_TEXT characters); the key names are the ones the window shows.
struct HistoryEntry {
    QDateTime start;            // UTC
    double heardSeconds = 0.0;  // time it played while followed
    QString title, artist, album, player;
    QString key, camelot;                // of the estimator shown, empty when none formed
    bool precise = false;                // which estimators (key and tempo) were shown
    QString preciseKey, preciseCamelot;  // the precise estimator's, whichever was shown
    std::optional<double> bpm;           // with the tempo multiplier applied
    std::optional<double> rawBpm;
    double tempoMultiplier = 1.0;
    std::optional<double> tuningCents;

    bool operator==(const HistoryEntry&) const = default;
};

inline constexpr int MAX_TEXT = 300;

// The entry as one line of JSON with its newline; texts are cut to MAX_TEXT
// characters, and bytes a player sent that are not UTF-8 are replaced.
QByteArray historyLine(const HistoryEntry& e);
// The entry on one line, or nothing for a line that is not one.
std::optional<HistoryEntry> parseHistoryLine(const QByteArray& line);

// "Title — F♯m 11A · 124 BPM", as the tray's list shows it: the title (or
// artist, or the start time when neither is known) on one line.
QString recentLine(const HistoryEntry& e);

class HistoryFile {
public:
    static constexpr int MAX_ENTRIES = 1000;

    explicit HistoryFile(QString path = defaultPath());
    // $XDG_DATA_HOME/quelvo/history.jsonl, or under ~/.local/share.
    static QString defaultPath();
    const QString& path() const { return path_; }

    // Appends one entry (creating the folder and the file, readable by the
    // user alone) and syncs it to disk; beyond MAX_ENTRIES the oldest go.
    // False with the reason in `error` when it could not.
    bool append(const HistoryEntry& e, QString* error);
    // The newest `count` entries (all when negative), oldest first; damaged
    // lines are skipped. A missing file has none.
    std::vector<HistoryEntry> read(int count = -1) const;
    // The well-formed lines as stored, oldest first.
    std::vector<QByteArray> lines(int count = -1) const;
    bool clear(QString* error);

private:
    bool dropOldest(QString* error);

    QString path_;
};

}  // namespace quelvo
