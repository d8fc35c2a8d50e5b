// The instance socket: where it may live, what may be in its place, and a
// listener that keeps answering whatever askers and the system do to it. The
// listener runs in a process of its own (quelvo_instance_host), so that its
// file limit can be lowered and its descriptors used up.
#include "ui/single_instance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quelvo {
namespace {

// A listener in its own process, optionally with a lower file limit.
class Host {
public:
    // A limit of 0 keeps the one inherited from the test. The constructor does not wait for the
    // process, so callers wait for its first line before they rely on it.
    explicit Host(const QStringList& arguments = {}, rlim_t fileLimit = 0) {
        if (fileLimit > 0) {
            // Runs in the child between fork and exec, so the limit binds the host and not the
            // test process. It has to be set before start.
            process_.setChildProcessModifier([fileLimit] {
                // Soft and hard limit alike, so that an ordinary process cannot raise it again.
                const rlimit limit{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        // Errors go straight to the test's own error output, which leaves only the protocol lines
        // for waitFor to read.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QUELVO_INSTANCE_HOST), arguments);
    }
    // The host is killed without a chance to clean up, so its socket file can stay behind. A later
    // host in the same directory then has to take it over.
    ~Host() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits up to 5 s for a line that starts with `prefix`; returns it, or
    // what came instead.
    std::string waitFor(const QString& prefix) {
        QElapsedTimer clock;
        clock.start();
        // Lines already buffered are read before waiting for more. A line that does not match is
        // used up and survives only in seen_, so a test must wait for lines in the order they are
        // printed. An empty prefix matches whatever line comes first.
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromLocal8Bit(process_.readLine()).trimmed();
                seen_ += line + u'|';
                if (line.startsWith(prefix)) {
                    return line.toStdString();
                }
            }
            // Only the rest of the 5 s is waited: after 1200 ms, another 3800. The first test
            // keeps that rest from going negative, which Qt takes as waiting without end. The wait
            // also fails early when the process has ended.
            if (clock.elapsed() > 5000 || !process_.waitForReadyRead(static_cast<int>(5000 - clock.elapsed()))) {
                return QStringLiteral("(no \"%1\"; seen: %2)").arg(prefix, seen_).toStdString();
            }
        }
    }
    void send(const QByteArray& line) {
        process_.write(line);
        // No event loop runs in the test at this point, so the write has to be pushed out here.
        process_.waitForBytesWritten(1000);
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QString seen_;
};

// Gives each test a runtime directory of its own through the environment. Hosts inherit that
// environment when they start, so the test and its hosts arrive at the same socket path.
class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        // qgetenv returns an empty array both for an unset and for an empty variable; this flag
        // lets TearDown restore the right one.
        had_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override {
        if (had_) {
            qputenv("XDG_RUNTIME_DIR", saved_);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }
    // Worked out anew from the environment at each call. The name hides the system call inside the
    // fixture, which is why the tests write ::socket for that one.
    QString socket() const { return SingleInstance::socketPath(); }
    // lstat does not follow links, so a symbolic link to a socket does not count.
    bool socketThere() const {
        struct stat st {};
        return ::lstat(QFile::encodeName(socket()).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
    }

    QTemporaryDir runtime_;  // made private to its owner, as the session's is
    QByteArray saved_;
    bool had_ = false;
};

TEST_F(Instance, TheSocketLivesOnlyInAPrivateDirectoryOfThisUser) {
    // The two names and their slashes add 122 bytes to the temporary path, more than the 108 that
    // a Unix socket address holds on Linux, though each name alone is a valid file name.
    const QString deep =
        runtime_.path() + QStringLiteral("/") + QString(60, u'd') + QStringLiteral("/") + QString(60, u'e');
    ASSERT_TRUE(QDir().mkpath(deep));
    // Private, so that the length is the only thing wrong with it.
    ASSERT_EQ(::chmod(QFile::encodeName(deep).constData(), 0700), 0);
    const QString file = runtime_.path() + QStringLiteral("/a-file");
    QFile(file).open(QIODevice::WriteOnly);
    const QString open = runtime_.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkdir(open));
    // Set explicitly because mkdir is subject to the umask, and the expected reason quotes mode
    // 755.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    const struct {
        const char* what;
        // Unset and empty are separate cases that must end in the same reason.
        std::optional<QString> runtime;  // none: unset
        const char* reason;              // empty: the socket lives there
    } cases[] = {
        {"the session's runtime directory", runtime_.path(), ""},
        {"no runtime directory", std::nullopt, "XDG_RUNTIME_DIR is not set"},
        {"an empty runtime directory", QString(), "XDG_RUNTIME_DIR is not set"},
        {"a runtime directory others may enter", open, "open to other users (mode 755)"},
        {"a relative runtime directory", QStringLiteral("run/user"), "not an absolute path"},
        {"a file for a runtime directory", file, "is not a directory"},
        {"a runtime directory that is not there", runtime_.path() + QStringLiteral("/gone"), "No such file"},
        {"a runtime directory too deep for a socket", deep, "too long"},
    };
    for (const auto& c : cases) {
        if (c.runtime) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtime));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        QString why;
        const QString path = SingleInstance::socketPath(&why);
        // Listens inside the test process and is destroyed at the end of each round, which frees
        // the path again.
        SingleInstance instance;
        QString reason;
        const bool listening = instance.listen(&reason);
        if (*c.reason == '\0') {
            EXPECT_EQ(path, *c.runtime + QStringLiteral("/quelvo-%1.socket").arg(::getuid())) << c.what;
            EXPECT_TRUE(listening) << c.what << ": " << reason.toStdString();
            continue;
        }
        // Off, with the reason, and nothing anywhere else instead.
        EXPECT_EQ(path, QString()) << c.what;
        EXPECT_FALSE(listening) << c.what;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": " << reason.toStdString();
        // Asking for the path and trying to listen must give the same explanation.
        EXPECT_EQ(why, reason) << c.what;
        QElapsedTimer clock;
        clock.start();
        // Without a path there is nobody to ask, so the answer must be no, and quickly, not after
        // a connection timeout.
        EXPECT_FALSE(SingleInstance::askRunningToShow()) << c.what;
        EXPECT_LT(clock.elapsed(), 500) << c.what;
    }
}

TEST_F(Instance, OnlyADeadInstancesSocketIsTakenOver) {
    // Declared before the table because the last case fills it by reference. It is empty in the
    // other rounds, which is how the loop knows whether a second process has to be checked.
    std::unique_ptr<Host> running;
    const struct {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* failure;  // empty: the new instance listens
        bool kept;            // what was there is still there
    } cases[] = {
        {"nothing", [](const QString&) {}, "", false},
        {"a socket left by an instance that died",
         [](const QString& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // One byte less than the field is copied into a zeroed address, so the name stays
             // terminated.
             std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);  // the file stays, with nobody behind it
         },
         "", false},
        {"a directory", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
         "is in the way: it is not a socket", true},
        {"a file",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("mine");
         },
         "is in the way: it is not a socket", true},
        {"a running instance",
         [&](const QString&) {
             running = std::make_unique<Host>();
             ASSERT_EQ(running->waitFor(QStringLiteral("listening")), "listening");
         },
         "held by a running instance", true},
    };
    for (const auto& c : cases) {
        const QString path = socket();
        ASSERT_FALSE(path.isEmpty());
        c.make(path);
        // Taken before the new host starts. It stays zero when nothing is there, and is compared
        // only in the cases that expect the old entry to be kept.
        struct stat before {};
        ::lstat(QFile::encodeName(path).constData(), &before);

        Host host;
        // The empty prefix takes the first line, be it "listening" or "failed: ...". If none
        // comes, the text returned by waitFor matches neither and shows up in the failure.
        const QString said = QString::fromStdString(host.waitFor(QStringLiteral("")));
        if (*c.failure == '\0') {
            EXPECT_EQ(said, QStringLiteral("listening")) << c.what;
            EXPECT_TRUE(SingleInstance::askRunningToShow()) << c.what;
            EXPECT_EQ(host.waitFor(QStringLiteral("shown")), "shown") << c.what;
        } else {
            EXPECT_TRUE(said.startsWith(QStringLiteral("failed: "))) << c.what << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(QLatin1String(c.failure))) << c.what << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(path)) << c.what << ": " << said.toStdString();
        }
        if (c.kept) {
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << c.what;
            // The same inode and mode show that the entry was neither replaced nor given other
            // permissions.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        }
        if (running) {
            // The running one still answers.
            EXPECT_TRUE(SingleInstance::askRunningToShow()) << c.what;
            EXPECT_EQ(running->waitFor(QStringLiteral("shown")), "shown") << c.what;
            running.reset();
        }
        // Clears the path for the next round. The first call deals with a directory, the second
        // with a file or a socket, and the one that does not apply changes nothing.
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// Sends `total` bytes without a newline; returns how many went before the
// listener closed the connection (all of them when it never did).
qint64 sendEndlessRequest(const QString& path, qint64 total) {
    // Non-blocking, so a listener that stops reading cannot hang the send; the poll below does the
    // waiting and has a time limit.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Tells a failed connect apart from a connection closed before any byte went through,
        // which gives 0.
        return -1;
    }
    const std::vector<char> chunk(64 * 1024, 'x');
    qint64 sent = 0;
    while (sent < total) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            break;  // the listener neither reads nor closes
        }
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the
        // test process.
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            break;  // closed by the listener
        }
        // The kernel may take only part of a chunk, so the bytes accepted are counted and not the
        // chunks.
        sent += n;
    }
    ::close(fd);
    return sent;
}

TEST_F(Instance, TheListenerKeepsAnsweringWhateverAskersAndTheSystemDo) {
    const struct {
        const char* what;
        QStringList arguments;
        rlim_t fileLimit;
        // Puts the strain on the host. Connections placed in held stay open after it returns, so
        // the host is asked while they still weigh on it.
        std::function<void(Host&, std::vector<std::unique_ptr<QLocalSocket>>& held)> load;
    } cases[] = {
        {"300 connections held open, with a limit of 64 files",
         {},
         64,
         [&](Host&, std::vector<std::unique_ptr<QLocalSocket>>& held) {
             // Far more connections than the 64 files allow. The result of each wait is not
             // checked, as the listener may turn some away; what counts is the answer afterwards.
             for (int i = 0; i < 300; ++i) {
                 auto s = std::make_unique<QLocalSocket>();
                 s->connectToServer(socket());
                 s->waitForConnected(1000);
                 held.push_back(std::move(s));
             }
         }},
        {"a request that never ends",
         {},
         0,
         [&](Host&, std::vector<std::unique_ptr<QLocalSocket>>&) {
             const qint64 total = 64 * 1024 * 1024;
             const qint64 sent = sendEndlessRequest(socket(), total);
             EXPECT_GE(sent, 0);
             // The total is 64 MiB. The bound of 4 MiB leaves room for what socket buffers take in
             // before the listener closes the connection.
             EXPECT_LT(sent, 4 * 1024 * 1024) << "the listener read on";
         }},
        {"a connection that never finishes its line",
         {},
         0,
         [&](Host&, std::vector<std::unique_ptr<QLocalSocket>>& held) {
             auto s = std::make_unique<QLocalSocket>();
             s->connectToServer(socket());
             ASSERT_TRUE(s->waitForConnected(1000));
             // Part of a line and no newline, so the listener has to give up on this connection by
             // itself.
             s->write("sho");
             s->waitForBytesWritten(1000);
             QElapsedTimer clock;
             clock.start();
             EXPECT_TRUE(s->waitForDisconnected(6000)) << "an idle asker was kept";
             EXPECT_LT(clock.elapsed(), 6000);
             held.push_back(std::move(s));
         }},
        {"no descriptor left in the listener's process",
         {QStringLiteral("exhaust")},
         256,
         [&](Host& host, std::vector<std::unique_ptr<QLocalSocket>>&) {
             // The descriptors have to be gone before the asker comes, or it might still get an
             // answer.
             ASSERT_EQ(host.waitFor(QStringLiteral("exhausted")), "exhausted");
             // It cannot answer now, but turns the asker away at once...
             QElapsedTimer clock;
             clock.start();
             EXPECT_FALSE(SingleInstance::askRunningToShow());
             EXPECT_LT(clock.elapsed(), 2000);
             // ...and answers again once it has descriptors.
             host.send("free\n");
             // Waiting for the reply makes sure the files are closed before the final ask below.
             ASSERT_EQ(host.waitFor(QStringLiteral("freed")), "freed");
         }},
    };
    // Whatever the load was, every round ends alike: the socket file is there, one ask is accepted
    // and shown, and the process is still running.
    for (const auto& c : cases) {
        Host host(c.arguments, c.fileLimit);
        ASSERT_EQ(host.waitFor(QStringLiteral("listening")), "listening") << c.what;
        // Declared after the host, so these connections are closed before the host is killed.
        std::vector<std::unique_ptr<QLocalSocket>> held;
        c.load(host, held);
        EXPECT_TRUE(socketThere()) << c.what << ": the socket is gone";
        EXPECT_TRUE(SingleInstance::askRunningToShow()) << c.what;
        EXPECT_EQ(host.waitFor(QStringLiteral("shown")), "shown") << c.what;
        EXPECT_TRUE(host.running()) << c.what;
    }
}

}  // namespace
}  // namespace quelvo
