// The recent tracks' file: lines that stay valid JSON whatever a player
// sends, damaged lines skipped, the cap, and failures that are reported
// instead of fatal.
#include "tracks/history.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace quelvo {
namespace {

// A fixed entry that the tests change where they need to; its numbers agree with each other, as 62
// raw BPM times 2 gives 124.
HistoryEntry sample() {
    HistoryEntry e;
    e.start = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26), Qt::UTC);
    e.heardSeconds = 212.4;
    e.title = QStringLiteral("Song");
    e.artist = QStringLiteral("Band");
    e.album = QStringLiteral("Record");
    e.player = QStringLiteral("mpv");
    e.key = QStringLiteral("F\u266Fm");
    e.camelot = QStringLiteral("11A");
    e.precise = true;
    e.preciseKey = QStringLiteral("A");
    e.preciseCamelot = QStringLiteral("11B");
    e.bpm = 124.0;
    e.rawBpm = 62.0;
    e.tempoMultiplier = 2.0;
    e.tuningCents = -3.5;
    return e;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so the caller's line count fails rather than
    // the helper.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(History, AnEntryIsOneLineAndReadsBackTheSame) {
    const HistoryEntry e = sample();
    const QByteArray line = historyLine(e);
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    // The line is parsed here without its newline and further down with it, so the parser has to
    // accept both forms.
    const std::optional<HistoryEntry> back = parseHistoryLine(line.chopped(1));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    // What is unknown is left out and reads back as unknown.
    HistoryEntry bare;
    bare.start = e.start;
    const std::optional<HistoryEntry> bareBack = parseHistoryLine(historyLine(bare));
    ASSERT_TRUE(bareBack);
    EXPECT_EQ(*bareBack, bare);
}

// Whatever a player puts in its names, each entry is one line of valid JSON.
TEST(History, ANameOfAnyBytesKeepsTheFileValidJsonLines) {
    struct Case {
        const char* name;
        QByteArray title;
        QString expected;  // as read back
    };
    const QByteArray huge(10 * 1024, 'x');
    // The control character case passes its length because the text holds a zero byte: seven
    // characters and the literal's own terminator make 8, so the title also ends in a zero. Its
    // literal is split so that the letters b and c are not taken as further hex digits. In the
    // last case the final character needs two UTF-16 units but only one is left below MAX_TEXT; it
    // must go entirely, leaving MAX_TEXT - 1 letters and no half character.
    const std::vector<Case> cases = {
        {"newlines", "one\ntwo\r\nthree", QStringLiteral("one\ntwo\r\nthree")},
        {"control characters",
         QByteArray("a\x01\x1f\x7f"
                    "b\x00"
                    "c",
                    8),
         QString::fromUtf8(QByteArray("a\x01\x1f\x7f"
                                      "b\x00"
                                      "c",
                                      8))},
        {"quotes and backslashes", "\"}\\n{\"", QStringLiteral("\"}\\n{\"")},
        {"invalid UTF-8", "caf\xe9 \xff\xfe ok", QStringLiteral("caf\uFFFD \uFFFD\uFFFD ok")},
        {"a 10 KB title", huge, QString(MAX_TEXT, QLatin1Char('x'))},
        {"a character cut in half at the limit", QByteArray(MAX_TEXT - 1, 'x') + "\xF0\x9F\x8E\xB5",
         QString(MAX_TEXT - 1, QLatin1Char('x'))},
    };
    QTemporaryDir dir;
    HistoryFile file(dir.filePath(QStringLiteral("h.jsonl")));
    for (const Case& c : cases) {
        HistoryEntry e = sample();
        // Invalid bytes become U+FFFD in this conversion, before the entry reaches the file, which
        // is why the expected text holds three of them.
        e.title = QString::fromUtf8(c.title);
        e.artist = QString::fromUtf8(c.title);
        QString error;
        ASSERT_TRUE(file.append(e, &error)) << c.name << ": " << error.toStdString();
    }
    const QList<QByteArray> lines = fileBytes(file.path()).split('\n');
    // Six entries end in six newlines, which split into seven pieces; a raw newline let through
    // from a title would add more.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size() + 1));  // and an empty rest after the last newline
    EXPECT_TRUE(lines.back().isEmpty());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QJsonParseError error{};
        QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)], &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << cases[i].name;
    }
    const std::vector<HistoryEntry> read = file.read();
    ASSERT_EQ(read.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(read[i].title, cases[i].expected) << cases[i].name;
        EXPECT_EQ(read[i].artist, cases[i].expected) << cases[i].name;
        // The title read back keeps its line breaks, so recentLine itself has to remove them.
        EXPECT_FALSE(recentLine(read[i]).contains(QLatin1Char('\n'))) << cases[i].name;
    }
}

TEST(History, DamagedLinesAreSkippedAndTheRestRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.jsonl"));
    HistoryEntry a = sample(), b = sample();
    a.title = QStringLiteral("first");
    b.title = QStringLiteral("second");
    // Written directly instead of through append, since append could not produce the damaged
    // lines.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(historyLine(a));
    f.write("{\"start\":\"2026-03-14T15:09:26Z\",\"title\":\"cut off by a cra\n");  // torn write
    f.write("\n");
    // Valid JSON, but an array instead of an object.
    f.write("[1,2,3]\n");
    // The next two are valid objects whose start is absent or is no date; an entry without a start
    // is not accepted.
    f.write("{\"title\":\"no start\"}\n");
    f.write("{\"start\":\"yesterday\"}\n");
    // The length is given because the text begins with a zero byte, at which a plain literal would
    // end: three raw bytes, a space, seven letters and the newline make 12.
    f.write(QByteArray("\x00\xff\xfe garbage\n", 12));
    f.write(historyLine(b).chopped(1));  // the last line without its newline
    // Closing flushes the buffered lines, so that the read below finds them on disk.
    f.close();
    HistoryFile file(path);
    const std::vector<HistoryEntry> read = file.read();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].title, "first");
    EXPECT_EQ(read[1].title, "second");
    ASSERT_EQ(file.read(1).size(), 1u);
    EXPECT_EQ(file.read(1)[0].title, "second") << "the newest";
    // Appending goes on after damage.
    QString error;
    ASSERT_TRUE(file.append(sample(), &error)) << error.toStdString();
    // The file ended without a newline, so append must start a line of its own; glued to "second",
    // the new entry would spoil both and the count would not reach 3.
    EXPECT_EQ(file.read().size(), 3u);
}

TEST(History, TheOldestEntriesGoBeyondTheCap) {
    QTemporaryDir dir;
    HistoryFile file(dir.filePath(QStringLiteral("h.jsonl")));
    QString error;
    // Titles run from 0 to MAX_ENTRIES + 4, five too many, so 0 to 4 must be gone and "5" comes
    // first.
    for (int i = 0; i < HistoryFile::MAX_ENTRIES + 5; ++i) {
        HistoryEntry e = sample();
        e.title = QString::number(i);
        ASSERT_TRUE(file.append(e, &error)) << error.toStdString();
    }
    const std::vector<HistoryEntry> read = file.read();
    ASSERT_EQ(read.size(), static_cast<std::size_t>(HistoryFile::MAX_ENTRIES));
    EXPECT_EQ(read.front().title, "5");
    EXPECT_EQ(read.back().title, QString::number(HistoryFile::MAX_ENTRIES + 4));
    EXPECT_EQ(QFile(file.path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0) << "only the user reads it";
}

TEST(History, AFileThatCannotBeWrittenIsReportedNotFatal) {
    QTemporaryDir dir;
    // A folder takes the very name the history file would have, so opening it for writing fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a-directory.jsonl")));
    QFile blocker(dir.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        QString path;
        const char* reason;
    };
    // The first reason is the system's own error text. The third path fails even for root, because
    // no folder can be made directly under /proc.
    const std::vector<Case> cases = {
        {"the file is a directory", dir.filePath(QStringLiteral("a-directory.jsonl")), "Is a directory"},
        {"its folder is a file", dir.filePath(QStringLiteral("a-file/history.jsonl")), "cannot create the folder"},
        {"its folder cannot be made", QStringLiteral("/proc/quelvo/history.jsonl"), "cannot create the folder"},
    };
    for (const Case& c : cases) {
        HistoryFile file(c.path);
        QString error;
        EXPECT_FALSE(file.append(sample(), &error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
        // Reading such a path gives an empty list and not an error.
        EXPECT_TRUE(file.read().empty()) << c.name;
    }
}

TEST(History, TheRecentLineNamesTheTrackAndItsResults) {
    struct Case {
        const char* name;
        std::function<void(HistoryEntry&)> change;
        QString expected;
    };
    // Each case changes one thing in the sample entry. A whole tempo is shown without decimals,
    // 124 and not 124.0, and a dash stands in when neither key nor tempo is known. The cut title
    // keeps 59 letters and gains an ellipsis, 60 characters in all.
    const std::vector<Case> cases = {
        {"all known", [](HistoryEntry&) {}, QStringLiteral("Song \u2014 F\u266Fm 11A \u00B7 124 BPM")},
        {"a tempo with a decimal", [](HistoryEntry& e) { e.bpm = 87.5; },
         QStringLiteral("Song \u2014 F\u266Fm 11A \u00B7 87.5 BPM")},
        {"no title: the artist", [](HistoryEntry& e) { e.title.clear(); },
         QStringLiteral("Band \u2014 F\u266Fm 11A \u00B7 124 BPM")},
        {"no key, no tempo",
         [](HistoryEntry& e) {
             e.key.clear();
             e.camelot.clear();
             // Reset makes the tempo unknown, which is not the same as a tempo of zero.
             e.bpm.reset();
         },
         QStringLiteral("Song \u2014 \u2014")},
        {"line breaks and runs of spaces", [](HistoryEntry& e) { e.title = QStringLiteral(" A\n  B\tC "); },
         QStringLiteral("A B C \u2014 F\u266Fm 11A \u00B7 124 BPM")},
        {"a long title is cut", [](HistoryEntry& e) { e.title = QString(100, QLatin1Char('y')); },
         QString(59, QLatin1Char('y')) + QStringLiteral("\u2026 \u2014 F\u266Fm 11A \u00B7 124 BPM")},
    };
    for (const Case& c : cases) {
        HistoryEntry e = sample();
        c.change(e);
        EXPECT_EQ(recentLine(e), c.expected) << c.name;
    }
}

TEST(History, ClearingRemovesEveryEntry) {
    QTemporaryDir dir;
    // The folder "sub" does not exist yet: the first clear has to cope with that, and append has
    // to create it.
    HistoryFile file(dir.filePath(QStringLiteral("sub/h.jsonl")));
    QString error;
    ASSERT_TRUE(file.clear(&error)) << "nothing to clear is no failure";
    ASSERT_TRUE(file.append(sample(), &error)) << error.toStdString();
    ASSERT_EQ(file.read().size(), 1u);
    ASSERT_TRUE(file.clear(&error));
    EXPECT_TRUE(file.read().empty());
}

}  // namespace
}  // namespace quelvo
