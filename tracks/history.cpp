/*
 * Turns history entries into JSON lines and back, and keeps them in one file that grows by
 * appending. append() writes what historyLine() gives and then has dropOldest() rewrite the file
 * if it has grown too long. Reading and shortening both go through lines(), where
 * parseHistoryLine() decides which lines count. No contents are kept in memory between calls: each
 * one opens the file by its path again.
 */
#include "tracks/history.h"

#include "notation/notation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

// The limit counts UTF-16 units, so an emoji takes two. If unit 300 is the first half of such a
// pair, it is dropped too and 299 units remain.
QString cut(const QString& s) {
    if (s.size() <= MAX_TEXT) {
        return s;
    }
    QString c = s.left(MAX_TEXT);
    if (c.back().isHighSurrogate()) {
        c.chop(1);  // never half a character
    }
    return c;
}

// JSON has no NaN or infinity. Such a value is left out, and number() then reads it back as
// absent.
void putNumber(QJsonObject& o, const char* name, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) {
        o.insert(QLatin1String(name), *v);
    }
}

// A missing name yields an undefined value, so a missing, null or text field all come back as
// nothing instead of as 0.
std::optional<double> number(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// Reads errno, so call it before any other call that may overwrite it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QByteArray historyLine(const HistoryEntry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("start"), e.start.toUTC().toString(Qt::ISODate));
    // Kept to a tenth of a second: 187.26 becomes 1872.6, rounds to 1873 and is stored as 187.3.
    o.insert(QStringLiteral("heard"), std::round(e.heardSeconds * 10.0) / 10.0);
    const std::pair<const char*, const QString*> texts[] = {{"title", &e.title},
                                                            {"artist", &e.artist},
                                                            {"album", &e.album},
                                                            {"player", &e.player},
                                                            {"key", &e.key},
                                                            {"camelot", &e.camelot},
                                                            {"preciseKey", &e.preciseKey},
                                                            {"preciseCamelot", &e.preciseCamelot}};
    for (const auto& [name, text] : texts) {
        // An empty text is left out; parsing turns the missing field back into an empty string.
        if (!text->isEmpty()) {
            // A lone surrogate could not be written as UTF-8.
            o.insert(QLatin1String(name), cut(QString::fromUtf8(text->toUtf8())));
        }
    }
    o.insert(QStringLiteral("method"), e.precise ? QStringLiteral("precise") : QStringLiteral("standard"));
    putNumber(o, "bpm", e.bpm);
    putNumber(o, "rawBpm", e.rawBpm);
    // Falls back to 1.0, the same value parseHistoryLine() assumes when the field is missing.
    o.insert(QStringLiteral("tempoMultiplier"), std::isfinite(e.tempoMultiplier) ? e.tempoMultiplier : 1.0);
    putNumber(o, "tuningCents", e.tuningCents);
    // Compact JSON escapes every control character: one line, always.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<HistoryEntry> parseHistoryLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    HistoryEntry e;
    e.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    // The start is the one field a line must have; without a readable one the line is rejected.
    // The others fall back to empty, zero or their defaults.
    if (!e.start.isValid()) {
        return std::nullopt;
    }
    // A line may carry another UTC offset; converting keeps the instant and the rule that start is
    // in UTC.
    e.start = e.start.toUTC();
    e.heardSeconds = o.value(QStringLiteral("heard")).toDouble();
    e.title = cut(o.value(QStringLiteral("title")).toString());
    e.artist = cut(o.value(QStringLiteral("artist")).toString());
    e.album = cut(o.value(QStringLiteral("album")).toString());
    e.player = cut(o.value(QStringLiteral("player")).toString());
    e.key = cut(o.value(QStringLiteral("key")).toString());
    e.camelot = cut(o.value(QStringLiteral("camelot")).toString());
    // Any other method, or none, reads as standard.
    e.precise = o.value(QStringLiteral("method")).toString() == QStringLiteral("precise");
    e.preciseKey = cut(o.value(QStringLiteral("preciseKey")).toString());
    e.preciseCamelot = cut(o.value(QStringLiteral("preciseCamelot")).toString());
    e.bpm = number(o, "bpm");
    e.rawBpm = number(o, "rawBpm");
    e.tempoMultiplier = o.value(QStringLiteral("tempoMultiplier")).toDouble(1.0);
    e.tuningCents = number(o, "tuningCents");
    return e;
}

QString recentLine(const HistoryEntry& e) {
    // simplified() turns line breaks and tabs into single spaces and makes a title of blanks
    // empty, so that the artist is tried next.
    QString name = e.title.simplified();
    if (name.isEmpty()) {
        name = e.artist.simplified();
    }
    if (name.isEmpty()) {
        name = e.start.toLocalTime().toString(QStringLiteral("HH:mm"));
    }
    // Long enough to know the track by, short enough for a menu.
    constexpr int SHOWN = 60;
    if (name.size() > SHOWN) {
        // A name of 61 units keeps its first 59 plus the ellipsis, 60 in all. Trimming avoids a
        // space before the ellipsis.
        name = name.left(SHOWN - 1).trimmed() + QStringLiteral("\u2026");
    }
    QString result = e.key.isEmpty() ? QStringLiteral("\u2014") : e.key;
    if (!e.camelot.isEmpty()) {
        result += QStringLiteral(" ") + e.camelot;
    }
    if (e.bpm) {
        result += QStringLiteral(" \u00B7 ") + QString::fromStdString(bpmString(*e.bpm)) + QStringLiteral(" BPM");
    }
    return name + QStringLiteral(" \u2014 ") + result;
}

HistoryFile::HistoryFile(QString path) : path_(std::move(path)) {}

QString HistoryFile::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules have a relative path ignored, as it would depend on the working directory.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/quelvo/history.jsonl");
}

bool HistoryFile::append(const HistoryEntry& e, QString* error) {
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    QByteArray line = historyLine(e);
    // Reading is needed for the look at the last byte below. O_APPEND places the write at the
    // file's end as it is at that moment, and the mode applies only when the file is created.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path_, systemError());
        return false;
    }
    // A line cut off at the end (a crash mid-write, a full disk) stays a
    // damaged line of its own instead of taking this entry with it.
    struct stat st {};
    // Starts as a newline so that an empty file, or a failed fstat() or pread(), adds no blank
    // line.
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
        line.prepend('\n');
    }
    // One write, so that a reader or a crash never sees half an entry
    // followed by the next one.
    const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    // A short write counts as failure. What it left has no final newline, so the next append()
    // starts on a line of its own.
    const bool ok = written == line.size() && ::fsync(fd) == 0;
    if (!ok) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path_, written < 0 ? systemError() : QStringLiteral("disk full?"));
    }
    ::close(fd);
    // The entry is already on disk here; a failure of dropOldest() means only that the file was
    // not shortened.
    return ok && dropOldest(error);
}

std::vector<QByteArray> HistoryFile::lines(int count) const {
    std::vector<QByteArray> good;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        return good;
    }
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (line.endsWith('\n')) {
            line.chop(1);
        }
        // Parsing serves only as the test. The stored bytes are returned, so fields that
        // HistoryEntry doesn't know survive when dropOldest() writes them back.
        if (parseHistoryLine(line)) {
            good.push_back(line);
        }
    }
    if (count >= 0 && good.size() > static_cast<std::size_t>(count)) {
        // With 1200 good lines and a count of 1000, the first 200 go.
        good.erase(good.begin(), good.end() - count);
    }
    return good;
}

std::vector<HistoryEntry> HistoryFile::read(int count) const {
    std::vector<HistoryEntry> entries;
    for (const QByteArray& line : lines(count)) {
        // No check is needed before the dereference, since lines() returns only lines that parse.
        entries.push_back(*parseHistoryLine(line));
    }
    return entries;
}

bool HistoryFile::dropOldest(QString* error) {
    // Counted from the newlines alone: the common case parses nothing.
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray all = f.readAll();
    f.close();
    // Damaged lines count here too. A file of 1001 lines with two damaged ones is rewritten with
    // its 999 good ones, so no good entry is lost.
    if (all.count('\n') <= MAX_ENTRIES) {
        return true;
    }
    // The new contents go to a temporary file that replaces the old one in commit(). Until then
    // lines() below still reads the old file, and a failure leaves that file as it was.
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot shorten %1: %2").arg(path_, out.errorString());
        return false;
    }
    for (const QByteArray& line : lines(MAX_ENTRIES)) {
        out.write(line + '\n');
    }
    // Also fails if one of the writes above did, which is why they aren't checked one by one.
    if (!out.commit()) {
        *error = QStringLiteral("cannot shorten %1: %2").arg(path_, out.errorString());
        return false;
    }
    return true;
}

bool HistoryFile::clear(QString* error) {
    // A file that doesn't exist counts as cleared.
    if (!QFileInfo::exists(path_) || QFile::remove(path_)) {
        return true;
    }
    *error = QStringLiteral("cannot remove %1").arg(path_);
    return false;
}

}  // namespace quelvo
