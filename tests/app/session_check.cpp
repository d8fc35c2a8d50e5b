/*
 * Answers what the desktop shows of this process by asking it from the outside: shell tools on
 * X11, the sway and StatusNotifier probes on Wayland. onWayland() chooses the way for each
 * question, and the process id picks out what belongs to this process. No state is kept between
 * calls, so each answer holds for the moment of asking.
 */
#include "tests/app/session_check.h"

#include "tests/support/command.h"
#include "tests/support/qt_wait.h"
#include "tests/support/sni_probe.h"
#include "tests/support/sway_probe.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QWindow>

namespace quelvo::test {

namespace {

qint64 ownPid() { return QCoreApplication::applicationPid(); }

// Standard output of a shell command, run while the event loop goes on;
// empty when it failed.
QString outputOf(const QString& command, int timeoutSeconds = 5) {
    const CommandResult r = runCommand(command.toStdString(), timeoutSeconds, processPendingEvents);
    return r.status == 0 ? QString::fromStdString(r.out) : QString();
}

bool dockedInXTray() {
    const QString trays =
        outputOf(QStringLiteral("for w in $(xdotool search --class trayer); do xwininfo -tree -id \"$w\"; done"));
    const QString mine = outputOf(QStringLiteral("xdotool search --pid %1 || true").arg(ownPid()));
    if (trays.isEmpty() || mine.isEmpty()) {
        return false;
    }
    // xwininfo lists the windows under the tray as "0x1234 ..."; ours,
    // docked, is one of them.
    for (const QString& id : mine.split(u'\n', Qt::SkipEmptyParts)) {
        // xdotool prints ids in decimal, xwininfo in hex: 4194307 is looked for as "0x400003 ".
        // The space at the end keeps a shorter id from matching the start of a longer one.
        const QString hex = QStringLiteral("0x") + QString::number(id.toULongLong(), 16) + u' ';
        if (trays.contains(hex)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// A variable that is set but empty counts as not set.
bool onWayland() { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

bool onSessionPipeWire() { return !qEnvironmentVariableIsEmpty("PIPEWIRE_REMOTE"); }

QString sessionName() {
    return QString::fromLatin1(onWayland() ? "wayland-" : "x11-") +
           QString::fromLatin1(onSessionPipeWire() ? "pipewire" : "pulseaudio");
}

int widthOnScreen(QWindow& window) {
    if (onWayland()) {
        const QList<SwayWindow> windows = swayWindowsOf(ownPid());
        // With several windows there is no telling which one is meant, so that gives 0 just as
        // none does.
        return windows.size() == 1 ? windows.front().width : 0;
    }
    const QString info = outputOf(QStringLiteral("xwininfo -id %1").arg(window.winId()));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool trayItemShown() { return onWayland() ? statusNotifierItemOf(ownPid()).valid() : dockedInXTray(); }

QStringList exportedTrayMenu() {
    return onWayland() ? labels(exportedMenu(statusNotifierItemOf(ownPid()))) : QStringList();
}

bool screenshot(const QString& path) {
    const QString command = onWayland() ? QStringLiteral("grim ") : QStringLiteral("import -window root ");
    // The quotes keep a path with spaces in one argument.
    return runCommand((command + u'\'' + path + u'\'').toStdString(), 10, processPendingEvents).status == 0;
}

}  // namespace quelvo::test
