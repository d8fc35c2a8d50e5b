// Whether quelvo can open a window, for every combination of the variables
// that decide it, against real sockets: a listening Wayland socket, one left
// behind by a compositor that is gone, and an X display nobody serves.
#include "ui/display_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quelvo {
namespace {

// A Unix socket bound at path; listening unless told otherwise (a socket file
// whose owner died answers nobody).
class UnixSocket {
public:
    // Binding creates the socket file, and nothing here removes it again: closing a descriptor
    // leaves the file. That is what makes the dead socket possible, and the temporary directory
    // takes the files away at the end.
    UnixSocket(const QString& path, bool listening) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        // The address was zeroed above, so the copied name ends in a zero byte as long as the path
        // is shorter than sun_path.
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (ok_ && listening) {
            ok_ = ::listen(fd_, 4) == 0;
        }
        // After the close the file still exists but a connect to it is refused. ok_ keeps the
        // result of the bind, and -1 stops the destructor from closing the descriptor a second
        // time.
        if (!listening && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~UnixSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// No X server answers on this display number on a test machine.
const QString NO_X = QStringLiteral(":987");

TEST(DisplayCheck, PlatformsAreTriedInQtsOrder) {
    struct Case {
        const char* what;
        // Filled by position in the tables below: the user's platform choice, the Wayland display,
        // the session type, the X display, the runtime directory.
        DisplayEnvironment env;
        QStringList expected;
    };
    // A Wayland display or session type puts wayland first and keeps xcb to fall back on. A choice
    // by the user replaces the whole list, so "xcb" wins even with wayland-0 set, and
    // "wayland;xcb" is split at the semicolon.
    const Case cases[] = {
        {"nothing set", {}, {"xcb"}},
        {"X11 only", {"", "", "", ":0", ""}, {"xcb"}},
        {"Wayland display", {"", "wayland-1", "", "", "/run"}, {"wayland", "xcb"}},
        {"Wayland session type only", {"", "", "wayland", "", "/run"}, {"wayland", "xcb"}},
        {"X11 session type", {"", "", "x11", ":0", "/run"}, {"xcb"}},
        {"both displays", {"", "wayland-0", "", ":0", "/run"}, {"wayland", "xcb"}},
        {"chosen by the user", {"xcb", "wayland-0", "", ":0", "/run"}, {"xcb"}},
        {"a list chosen by the user", {"wayland;xcb", "", "", "", ""}, {"wayland", "xcb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platformsToTry(c.env), c.expected);
    }
}

TEST(DisplayCheck, WaylandSocketPath) {
    EXPECT_EQ(waylandSocketPath({"", "wayland-1", "", "", "/run/user/7"}), "/run/user/7/wayland-1");
    // Without a display name the default name wayland-0 is used.
    EXPECT_EQ(waylandSocketPath({"", "", "wayland", "", "/run/user/7"}), "/run/user/7/wayland-0");
    // An absolute path is taken as it is and needs no runtime directory; a bare name without one,
    // as in the next check, gives no path.
    EXPECT_EQ(waylandSocketPath({"", "/tmp/w/sock", "", "", ""}), "/tmp/w/sock");
    EXPECT_EQ(waylandSocketPath({"", "wayland-1", "", "", ""}), "");
}

TEST(DisplayCheck, EachSessionQtCanUseIsAcceptedAndNoneGetsOneReason) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString dir = runtime.path();
    // Nobody accepts on these sockets. A connect still succeeds while the listen queue has room,
    // so they only have to stay in scope until the loop is done.
    UnixSocket live(dir + QStringLiteral("/wayland-live"), true);
    UnixSocket defaultName(dir + QStringLiteral("/wayland-0"), true);
    UnixSocket dead(dir + QStringLiteral("/wayland-dead"), false);
    ASSERT_TRUE(live.ok() && defaultName.ok() && dead.ok());

    struct Case {
        const char* what;
        DisplayEnvironment env;
        bool available;
        const char* reasonHas;  // a part of the one-line reason when unavailable
    };
    // When Wayland and X both fail, the reason expected is the one for X, which is tried last:
    // wayland-dead with :987 must report "cannot open display :987".
    const Case cases[] = {
        {"Wayland without X", {"", "wayland-live", "", "", dir}, true, ""},
        {"Wayland session type, default socket", {"", "", "wayland", "", dir}, true, ""},
        {"Wayland by absolute path", {"", dir + "/wayland-live", "", "", ""}, true, ""},
        {"Wayland asked for by the user", {"wayland", "wayland-live", "", "", dir}, true, ""},
        {"no server wanted", {"offscreen", "", "", "", ""}, true, ""},
        {"nothing at all", {}, false, "no display (neither WAYLAND_DISPLAY nor DISPLAY is set)"},
        {"X11 chosen, no DISPLAY", {"xcb", "wayland-live", "", "", dir}, false, "no display (DISPLAY is not set)"},
        {"X server not there", {"", "", "", NO_X, dir}, false, "cannot open display :987"},
        {"compositor gone, no X", {"", "wayland-dead", "", "", dir}, false, "cannot reach the Wayland display"},
        {"compositor gone, X not there", {"", "wayland-dead", "", NO_X, dir}, false, "cannot open display :987"},
        {"Wayland name without runtime directory", {"", "wayland-live", "", "", ""}, false, "XDG_RUNTIME_DIR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so a reason left by an earlier case cannot satisfy this one.
        QString reason;
        EXPECT_EQ(displayAvailable(c.env, &reason), c.available) << reason.toStdString();
        if (!c.available) {
            EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reasonHas))) << reason.toStdString();
            EXPECT_FALSE(reason.contains(u'\n'));
        }
    }
}

}  // namespace
}  // namespace quelvo
