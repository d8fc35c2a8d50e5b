// The settings file on real file systems: a regular file is read and saved;
// anything else in its place is refused with one log line and left exactly
// as it was. A choice stored under an older name carries over.
#include "model/model.h"
#include "model/settings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace quelvo {
namespace {

// Warnings logged while it lives.
class LogCapture {
public:
    LogCapture() {
        lines_().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type >= QtWarningMsg) {
                lines_().append(text);
            }
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    QStringList lines() const { return lines_(); }

private:
    static QStringList& lines_() {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler previous_;
};

// What a path is, without following a link: kind, link target, contents.
QString describe(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        return QStringLiteral("nothing");
    }
    if (S_ISLNK(st.st_mode)) {
        return QStringLiteral("link to ") + QFile::symLinkTarget(path) + QStringLiteral(" (") +
               describe(QFile::symLinkTarget(path)) + u')';
    }
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QStringLiteral("file: ") + QString::fromLatin1(file.readAll().toHex())
                                              : QStringLiteral("unreadable file");
    }
    return QStringLiteral("mode %1").arg(st.st_mode & S_IFMT, 0, 8);
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
        ASSERT_TRUE(QDir().mkpath(dir()));
    }
    void TearDown() override {
        ::chmod(QFile::encodeName(dir()).constData(), 0700);
        qputenv("XDG_CONFIG_HOME", saved_);
    }
    QString dir() const { return config_.path() + QStringLiteral("/quelvo"); }
    QString path() const { return dir() + QStringLiteral("/quelvo.conf"); }

    QTemporaryDir config_;
    QByteArray saved_;
};

TEST_F(Settings, ARegularFileIsReadAndSavedAlsoBehindALink) {
    for (bool behindALink : {false, true}) {
        const QString file = behindALink ? config_.path() + QStringLiteral("/kept-elsewhere.conf") : path();
        if (behindALink) {
            QFile::remove(path());
            QFile target(file);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.close();
            ASSERT_TRUE(QFile::link(file, path()));
        }
        LogCapture log;
        EXPECT_FALSE(storedOnTop());
        EXPECT_FALSE(storedWindowPosition().has_value());
        storeOnTop(true);
        storeWindowPosition(QPoint(120, 80));
        EXPECT_TRUE(storedOnTop()) << behindALink;
        EXPECT_EQ(storedWindowPosition(), QPoint(120, 80)) << behindALink;
        storeOnTop(false);
        EXPECT_FALSE(storedOnTop());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
        if (behindALink) {
            EXPECT_TRUE(QFileInfo(path()).isSymLink()) << "the link was replaced";
            EXPECT_TRUE(describe(file).contains(QByteArray("window").toHex())) << describe(file).toStdString();
        }
    }
}

// The precise analysis was once the precise key alone, stored under another
// name: that choice is read where the new one is missing and moved over, so
// that the next start and every later switch use the new name only.
TEST_F(Settings, TheOldPreciseKeyChoiceCarriesOverOnce) {
    const struct {
        const char* what;
        const char* before;  // the file's [analysis] lines
        bool on;
        const char* after;  // the same after the first read
    } cases[] = {
        {"old on", "preciseKey=true\n", true, "precise=true\n"},
        {"old off", "preciseKey=false\n", false, "precise=false\n"},
        {"new beside old", "precise=false\npreciseKey=true\n", false, "precise=false\npreciseKey=true\n"},
        {"new alone", "precise=true\n", true, "precise=true\n"},
        {"neither", "", false, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A directory each: a file rewritten within the same instant could
        // pass for the one already read.
        const QString config = config_.path() + QStringLiteral("/case%1").arg(++n);
        const QString path = config + QStringLiteral("/quelvo/quelvo.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const auto write = [&](const char* lines) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[analysis]\n") + lines + QByteArray("\n[window]\nonTop=true\n"));
        };
        const auto contents = [&] {
            QSettings s(path, QSettings::IniFormat);
            QString lines;
            for (const QString& key : {QStringLiteral("precise"), QStringLiteral("preciseKey")}) {
                if (s.contains(QStringLiteral("analysis/") + key)) {
                    lines += key + u'=' + s.value(QStringLiteral("analysis/") + key).toString() + u'\n';
                }
            }
            return lines.toStdString();
        };
        write(c.before);
        LogCapture log;
        EXPECT_EQ(Model().preciseAnalysis(), c.on) << c.what;
        EXPECT_EQ(contents(), c.after) << c.what;
        EXPECT_TRUE(storedOnTop()) << c.what << ": the other settings stay";
        EXPECT_EQ(storedPreciseAnalysis(), c.on) << c.what << ": read again";
        // A later switch is not undone by what was carried over.
        storePreciseAnalysis(!c.on);
        EXPECT_EQ(Model().preciseAnalysis(), !c.on) << c.what;
        EXPECT_TRUE(log.lines().isEmpty()) << c.what << ": " << log.lines().join(u'\n').toStdString();
    }
}

TEST_F(Settings, WhatIsNotARegularFileIsRefusedOnceAndLeftAsItWas) {
    const QString elsewhere = config_.path() + QStringLiteral("/elsewhere");
    auto fifo = [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); };
    const struct {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* reason;
    } cases[] = {
        {"a damaged file",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("[window\nonTop=true\n");
         },
         "damaged"},
        {"a directory", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, "is a directory"},
        {"a FIFO", fifo, "is a FIFO"},
        {"a link to a FIFO",
         [&](const QString& p) {
             fifo(elsewhere);
             ASSERT_TRUE(QFile::link(elsewhere, p));
         },
         "is a FIFO behind a link"},
        {"a link to a device", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), p)); },
         "is a device behind a link"},
        {"a link to a directory",
         [&](const QString& p) {
             ASSERT_TRUE(QDir().mkdir(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, p));
         },
         "is a directory behind a link"},
        {"a link that leads nowhere", [&](const QString& p) { ASSERT_TRUE(QFile::link(elsewhere, p)); },
         "leads nowhere"},
        {"a read-only settings directory",
         [](const QString& p) {
             ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(p).absolutePath()).constData(), 0500), 0);
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.what) == "a read-only settings directory" && ::geteuid() == 0) {
            continue;  // permissions do not stop root
        }
        // Each case in a directory of its own: a message is logged once per
        // run, and every case's message names its own path.
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QString file = config.path() + QStringLiteral("/quelvo/quelvo.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile::remove(elsewhere);
        QDir(elsewhere).removeRecursively();
        c.make(file);
        const QString before = describe(file);

        // A FIFO nobody writes to would block a reader for good: this
        // releases one after a while, so a fault shows as a slow read
        // rather than a hung test.
        std::atomic<bool> done{false};
        std::thread release([file, &done] {
            for (int i = 0; i < 60 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (done) {
                return;
            }
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        });
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(storedOnTop()) << c.what;
        EXPECT_FALSE(storedWindowPosition().has_value()) << c.what;
        EXPECT_LT(clock.elapsed(), 1000) << c.what << ": reading waited";
        storeOnTop(true);
        storeWindowPosition(QPoint(120, 80));
        storePreciseAnalysis(true);
        EXPECT_FALSE(storedOnTop()) << c.what;
        done = true;
        release.join();

        EXPECT_EQ(describe(file), before) << c.what;
        const QStringList lines = log.lines();
        ASSERT_EQ(lines.size(), 1) << c.what << ": " << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.reason))) << c.what << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(config.path())) << c.what << ": " << lines[0].toStdString();
        ::chmod(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0700);
    }
}

}  // namespace
}  // namespace quelvo
