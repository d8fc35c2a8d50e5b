#include "ui/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace quelvo {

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

QString autostartCommand(const QString& program, const QString& searchPath) {
    const QFileInfo info(program);
    const QString name = info.fileName();
    const QStringList dirs = searchPath.split(u':', Qt::SkipEmptyParts);
    // An empty list would make the lookup use this process's PATH instead.
    if (!dirs.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(name, dirs);
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+-]+$"));
        if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == info.canonicalFilePath() &&
            plain.match(name).hasMatch()) {
            return name;
        }
    }
    return desktopExecArgument(program);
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

bool setStartAtLogin(bool on, QString* reason) {
    const QString path = autostartEntryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            *reason = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
        return true;
    }
    const QString program = QCoreApplication::applicationFilePath();
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control) {
            *reason = QStringLiteral("the program's path has a control character; an autostart entry cannot hold it");
            return false;
        }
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
                              .arg(autostartCommand(program, qEnvironmentVariable("PATH")));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace quelvo
