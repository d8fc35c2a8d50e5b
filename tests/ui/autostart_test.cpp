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

namespace quelvo {
namespace {

class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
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
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Quelvo")));
    // This very executable, quoted as the entry format wants it.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"%1\"").arg(QCoreApplication::applicationFilePath())))
        << lines.join(u'|').toStdString();

    ASSERT_TRUE(setStartAtLogin(false, &reason)) << reason.toStdString();
    EXPECT_FALSE(startsAtLogin());
    EXPECT_FALSE(QFile::exists(path));
    // Off when already off is not a failure.
    EXPECT_TRUE(setStartAtLogin(false, &reason));
}

TEST_F(Autostart, TheWrittenEntryIsValid) {
    QString reason;
    ASSERT_TRUE(setStartAtLogin(true, &reason)) << reason.toStdString();
    const test::CommandResult validate =
        test::runCommand("desktop-file-validate " + test::shellQuoted(autostartEntryPath().toStdString()), 10);
    ASSERT_NE(validate.status, 124) << "desktop-file-validate did not finish";
    ASSERT_NE(validate.status, 127) << "desktop-file-validate (desktop-file-utils) did not run";
    EXPECT_EQ(validate.status, 0) << validate.out;
}

TEST(DesktopExecArgument, QuotesAndEscapesForTheEntryFormat) {
    const struct {
        const char* path;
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

// Real files in a private tree: bin/quelvo is "installed", other/quelvo is
// another copy, link/quelvo a symbolic link to the installed one.
TEST(AutostartCommand, TheInstalledProgramIsNamedOthersByTheirPath) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    for (const char* dir : {"bin", "other", "link", "my apps"}) {
        ASSERT_TRUE(QDir(r).mkdir(QString::fromUtf8(dir)));
    }
    for (const char* file : {"bin/quelvo", "other/quelvo", "my apps/quelvo", "bin/quelvo-dev"}) {
        QFile f(r + u'/' + QString::fromUtf8(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    ASSERT_TRUE(QFile::link(r + QStringLiteral("/bin/quelvo"), r + QStringLiteral("/link/quelvo")));

    const QString installed = r + QStringLiteral("/bin/quelvo");
    const struct {
        QString program;
        QString searchPath;
        QString command;
    } cases[] = {
        {installed, r + QStringLiteral("/bin"), QStringLiteral("quelvo")},
        {installed, QStringLiteral("/nonexistent:") + r + QStringLiteral("/bin"), QStringLiteral("quelvo")},
        // The search path reaches the program through a link.
        {installed, r + QStringLiteral("/link"), QStringLiteral("quelvo")},
        {r + QStringLiteral("/link/quelvo"), r + QStringLiteral("/bin"), QStringLiteral("quelvo")},
        // Another quelvo comes first: the name would start that one.
        {installed, r + QStringLiteral("/other:") + r + QStringLiteral("/bin"), desktopExecArgument(installed)},
        // A build tree's program, not on the search path.
        {r + QStringLiteral("/my apps/quelvo"), r + QStringLiteral("/bin"),
         desktopExecArgument(r + QStringLiteral("/my apps/quelvo"))},
        {r + QStringLiteral("/bin/quelvo-dev"), r + QStringLiteral("/other"),
         desktopExecArgument(r + QStringLiteral("/bin/quelvo-dev"))},
        {installed, QString(), desktopExecArgument(installed)},
        {installed, QStringLiteral(":"), desktopExecArgument(installed)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(autostartCommand(c.program, c.searchPath), c.command)
            << c.program.toStdString() << " with " << c.searchPath.toStdString();
    }
}

TEST_F(Autostart, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
    QString reason;
    ASSERT_TRUE(setStartAtLogin(true, &reason));
    const struct {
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
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=quelvo\n") + c.tail + "\n");
        file.close();
        EXPECT_EQ(startsAtLogin(), c.on) << c.tail;
    }
}

TEST_F(Autostart, AnUnwritableDirectoryIsReportedAndChangesNothing) {
    // A file where the autostart directory should be.
    QFile blocker(config_.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString reason;
    EXPECT_FALSE(setStartAtLogin(true, &reason));
    EXPECT_TRUE(reason.contains(config_.path())) << reason.toStdString();
    EXPECT_FALSE(startsAtLogin());
}

}  // namespace
}  // namespace quelvo
