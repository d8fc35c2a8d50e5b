// "Start at login" writes and removes a real XDG autostart entry in a
// private configuration directory.
#include "ui/autostart.h"

#include "tests/support/command.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace quelvo {
namespace {

// Checks starting at login from both ends: the fixture's tests switch it through setStartAtLogin
// and read it back with startsAtLogin on real files, while the plain tests call
// desktopExecArgument and autostartProgram directly. The fixture points XDG_CONFIG_HOME at a
// temporary directory before each test body and puts the old value back afterwards, so the user's
// own entry stays out of reach. GoogleTest builds a new fixture object for each test, so every one
// of its tests starts without an entry.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        // Read before the overwrite below, or TearDown would put the temporary path back.
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    // A variable that was unset comes back set but empty, which the XDG rules treat alike.
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    QTemporaryDir config_;
    QByteArray saved_;
};

TEST_F(Autostart, OffByDefaultOnWritesAnEntryThatStartsThisProgramOffRemovesIt) {
    const QString path = autostartEntryPath();
    EXPECT_EQ(path, config_.path() + QStringLiteral("/autostart/quelvo.desktop"));
    EXPECT_FALSE(startsAtLogin());

    QString reason;
    ASSERT_TRUE(setStartAtLogin(true, &reason)) << reason.toStdString();
    EXPECT_TRUE(startsAtLogin());
    QFile entry(path);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    // Matches whole lines, so a key with anything after the expected value would not pass.
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Quelvo")));
    // This very executable, quoted as the entry format wants it.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath())))
        << lines.join(u'|').toStdString();

    ASSERT_TRUE(setStartAtLogin(false, &reason)) << reason.toStdString();
    EXPECT_FALSE(startsAtLogin());
    // startsAtLogin is also false for an entry that exists but is hidden, so the file's absence is
    // checked separately.
    EXPECT_FALSE(QFile::exists(path));
    // Off when already off is not a failure.
    EXPECT_TRUE(setStartAtLogin(false, &reason));
}

TEST_F(Autostart, TheWrittenEntryIsValid) {
    QString reason;
    ASSERT_TRUE(setStartAtLogin(true, &reason)) << reason.toStdString();
    const test::CommandResult validate =
        test::runCommand("desktop-file-validate " + test::shellQuoted(autostartEntryPath().toStdString()), 10);
    // These two stop the test when the tool hung or is not installed, so that the last check fails
    // only for an entry the tool rejects.
    ASSERT_NE(validate.status, 124) << "desktop-file-validate did not finish";
    ASSERT_NE(validate.status, 127) << "desktop-file-validate (desktop-file-utils) did not run";
    EXPECT_EQ(validate.status, 0) << validate.out;
}

// The value is unescaped twice, as a string and then as a quoted argument, so escapes double up: $
// becomes \$ and then \\$, and one backslash ends as four. A percent sign would start a field code
// and is doubled instead.
TEST(DesktopExecArgument, QuotesAndEscapesForTheEntryFormat) {
    const struct {
        const char* path;
        // Raw strings, so these backslashes are the ones in the file; the path column uses
        // ordinary escapes.
        const char* argument;
    } cases[] = {
        {"/usr/bin/quelvo", R"("/usr/bin/quelvo")"},
        {"/opt/my apps/quelvo", R"("/opt/my apps/quelvo")"},
        {"/opt/100%/quelvo", R"("/opt/100%%/quelvo")"},
        {"/opt/$HOME/quelvo", R"("/opt/\\$HOME/quelvo")"},
        {"/opt/say \"hi\"/quelvo", R"("/opt/say \\"hi\\"/quelvo")"},
        {"/opt/back\\slash/quelvo", R"("/opt/back\\\\slash/quelvo")"},
        {"/opt/`x`/quelvo", R"("/opt/\\`x\\`/quelvo")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.argument)) << c.path;
    }
}

// Which program the entry names, on real files: the installed command when
// the running program is that file, its own path otherwise, and nothing (with
// a reason) when the path would not come out of the entry as it went in.
TEST(AutostartProgram, NamesTheInstalledCommandOrRefusesAPathItCannotHold) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    // Plain open takes the name as bytes, which a name that is not UTF-8 needs. A failed assertion
    // returns from the lambda only; the test goes on.
    auto makeFile = [](const QByteArray& path) {
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    };
    const QByteArray installed = root + "/usr/bin/quelvo";
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/usr/bin")));
    makeFile(installed);
    // The same file under another name, as a build tree's hard link or a
    // merged /bin would show it.
    const QByteArray sameFile = root + "/bin-quelvo";
    // Two names for one inode: comparing path strings would miss that they are the same file.
    ASSERT_EQ(::link(installed.constData(), sameFile.constData()), 0);
    const QByteArray build = root + "/my build/quelvo";
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/my build")));
    makeFile(build);
    // Byte E9 opens a three-byte UTF-8 sequence, but the l after it cannot continue one.
    const QByteArray latin1 = root + "/qu\xe9lvo";
    makeFile(latin1);
    // Valid UTF-8, yet the line break would end the Exec line in the middle of the path.
    const QByteArray newline = root + "/que\nlvo";
    makeFile(newline);

    const struct {
        const char* what;
        // Need not exist: Linux adds " (deleted)" to the /proc/self/exe target of a removed
        // program.
        QByteArray running;
        QByteArray installed;
        QByteArray program;  // empty: refused
        // Part of the expected message, compared only when the path is refused.
        const char* reason;
    } cases[] = {
        {"installed, run as installed", installed, installed, installed, ""},
        {"installed, run through another name", sameFile, installed, installed, ""},
        {"a build elsewhere", build, installed, build, ""},
        {"no installed program", build, root + "/usr/local/bin/quelvo", build, ""},
        {"no install location", build, QByteArray(), build, ""},
        {"a path that is not UTF-8", latin1, installed, QByteArray(), "not valid UTF-8"},
        {"a path that is not UTF-8, installed as it", latin1, latin1, QByteArray(), "not valid UTF-8"},
        {"a newline in the path", newline, installed, QByteArray(), "control character"},
        {"a program that is gone", root + "/gone (deleted)", installed, QByteArray(), "No such file"},
        {"no path at all", QByteArray(), installed, QByteArray(), "cannot tell where the program is"},
    };
    for (const auto& c : cases) {
        QString reason;
        const QString program = autostartProgram(c.running, c.installed, &reason);
        EXPECT_EQ(program, QString::fromUtf8(c.program)) << c.what;
        if (c.program.isEmpty()) {
            EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": " << reason.toStdString();
        }
    }
}

TEST_F(Autostart, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
    QString reason;
    // Run for the autostart directory it creates, as QFile makes no parent directories; each case
    // replaces the entry itself.
    ASSERT_TRUE(setStartAtLogin(true, &reason));
    const struct {
        // Lands after the main group's keys, so a bare key belongs to that group unless the tail
        // opens another one first.
        const char* tail;
        bool on;
    } cases[] = {
        {"Hidden=true", false},
        {"Hidden = true", false},
        {"X-GNOME-Autostart-enabled=false", false},
        {"Hidden=false", true},
        {"[Desktop Action quit]\nHidden=true", true},  // another group's key
    };
    for (const auto& c : cases) {
        QFile file(autostartEntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exec differs from the path of the running test, so the cases that count as on also show
        // that startsAtLogin does not insist on that path.
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=quelvo\n") + c.tail + "\n");
        // Flushes the buffered text to disk before startsAtLogin reads the file.
        file.close();
        EXPECT_EQ(startsAtLogin(), c.on) << c.tail;
    }
}

TEST_F(Autostart, AnUnwritableDirectoryIsReportedAndChangesNothing) {
    // A file where the autostart directory should be.
    QFile blocker(config_.path() + QStringLiteral("/autostart"));
    // Opening creates the file. It blocks the directory even for root, whom permission bits would
    // not stop.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString reason;
    EXPECT_FALSE(setStartAtLogin(true, &reason));
    EXPECT_TRUE(reason.contains(config_.path())) << reason.toStdString();
    EXPECT_FALSE(startsAtLogin());
}

}  // namespace
}  // namespace quelvo
