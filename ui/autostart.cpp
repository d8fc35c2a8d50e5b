/*
 * Switches starting at login on and off by writing or deleting one desktop entry, and reads that
 * entry back to tell whether it is in force. setStartAtLogin() finds the running executable, has
 * autostartProgram() choose and check the path to record, escapes it with desktopExecArgument()
 * and writes the file. startsAtLogin() reads the file anew at each call, so edits made elsewhere
 * count. No state is kept between calls, and a reason is set only on failure.
 */
#include "ui/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

// Two layers of escaping, and their order matters: the quoting's backslashes must be in place
// before every backslash is doubled. The path /opt/a$b%c first becomes /opt/a\$b%c, then
// /opt/a\\$b%%c, and a single backslash ends up as four.
QString desktopExecArgument(const QString& program) {
    QString quoted;
    for (const QChar c : program) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') {
            quoted += u'\\';
        }
        quoted += c;
    }
    // The entry format's own escapes come on top: every backslash once more,
    // and "%", which would start a field code, doubled.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QString autostartEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/quelvo.desktop");
}

bool startsAtLogin() {
    const QString path = autostartEntryPath();
    if (!QFile::exists(path)) {
        return false;
    }
    // The desktops' own ways to switch an entry off without removing it, in
    // the entry's main group.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    bool mainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Every group header sets the flag anew, so a Hidden key under another group, such as
            // an action's, does not count.
            mainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const QString key = line.section(u'=', 0, 0).trimmed();
        const QString value = line.section(u'=', 1).trimmed();
        if (mainGroup && ((key == QStringLiteral("Hidden") && value == QStringLiteral("true")) ||
                          (key == QStringLiteral("X-GNOME-Autostart-enabled") && value == QStringLiteral("false")))) {
            return false;
        }
    }
    return true;
}

QString autostartProgram(const QByteArray& running, const QByteArray& installed, QString* reason) {
    struct stat runningFile {};
    if (running.isEmpty() || ::stat(running.constData(), &runningFile) != 0) {
        *reason = QStringLiteral("cannot tell where the program is (%1): %2")
                      .arg(QString::fromLocal8Bit(running), QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct stat installedFile {};
    // Device and inode together identify a file, and stat follows links, so an installed path that
    // is a symbolic link to the running binary still counts as installed. A copy elsewhere has
    // another inode, and the entry then starts that running copy.
    const bool isInstalled = !installed.isEmpty() && ::stat(installed.constData(), &installedFile) == 0 &&
                             installedFile.st_dev == runningFile.st_dev && installedFile.st_ino == runningFile.st_ino;
    const QByteArray path = isInstalled ? installed : running;
    // An entry is UTF-8 text: a path in another encoding would come out as
    // some other path, or as none.
    const QString program = QString::fromUtf8(path);
    // fromUtf8 puts a replacement character for invalid bytes, so encoding back gives other bytes
    // than the path had.
    if (program.toUtf8() != path) {
        *reason = QStringLiteral("the program's path is not valid UTF-8; an autostart entry cannot hold it");
        return {};
    }
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control) {
            *reason = QStringLiteral("the program's path has a control character; an autostart entry cannot hold it");
            return {};
        }
    }
    return program;
}

bool setStartAtLogin(bool on, QString* reason) {
    const QString path = autostartEntryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            *reason = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
        return true;
    }
    char running[PATH_MAX + 1];
    // readlink writes no terminating zero and returns -1 on failure, so the length decides: a
    // failed call passes on an empty path, which autostartProgram() refuses with a reason.
    const ssize_t length = ::readlink("/proc/self/exe", running, PATH_MAX);
    const QString program = autostartProgram(length > 0 ? QByteArray(running, length) : QByteArray(),
                                             QByteArrayLiteral(QUELVO_INSTALLED_PROGRAM), reason);
    if (program.isEmpty()) {
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *reason = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Quelvo\n"
                              "Comment=Shows the key, tempo and tuning of whatever the computer plays\n"
                              "Exec=%1\n"
                              "Icon=quelvo\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopExecArgument(program));
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
    // write leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace quelvo
