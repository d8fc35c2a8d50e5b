#include "ui/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace quelvo {

namespace {

// Desktop entries quote arguments with double quotes; inside them \, ", `
// and $ are escaped with a backslash.
QString quotedExec(const QString& program) {
    QString escaped;
    for (const QChar c : program) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$') {
            escaped += u'\\';
        }
        escaped += c;
    }
    // and the entry format itself escapes every backslash once more.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + escaped + u'"';
}

}  // namespace

QString autostartEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/quelvo.desktop");
}

bool startsAtLogin() {
    const QString path = autostartEntryPath();
    if (!QFile::exists(path)) {
        return false;
    }
    // The desktops' own way to switch an entry off without removing it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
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
                              .arg(quotedExec(QCoreApplication::applicationFilePath()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        *reason = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace quelvo
