#include "model/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace quelvo {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "quelvo.settings", QtInfoMsg)

const QString PRECISE = QStringLiteral("analysis/precise");
// Before the switch took the tempo along, it was the key's alone.
const QString OLD_PRECISE_KEY = QStringLiteral("analysis/preciseKey");
const QString ON_TOP = QStringLiteral("window/onTop");
const QString REMEMBER_TRACKS = QStringLiteral("tracks/remember");
const QString POSITION = QStringLiteral("window/position");

// Settings are read and saved on the main thread only; each problem is told
// once per run, however often the settings are touched.
void warnOnce(const QString& message) {
    static QSet<QString> told;
    if (!told.contains(message)) {
        told.insert(message);
        qCWarning(lcSettings, "%s", qUtf8Printable(message));
    }
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// Why the settings file must not be touched, or empty when it is a regular
// file (also behind a link) or does not exist yet. Opening anything else
// could hang (a FIFO), read a device, or, on saving, replace what the path
// leads to with a new file.
QString refusal(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        return errno == ENOENT ? QString() : QStringLiteral("%1: %2").arg(path, systemReason(errno));
    }
    struct stat target {};
    if (::stat(name.constData(), &target) != 0) {
        return QStringLiteral("%1 is a link that leads nowhere (%2)").arg(path, systemReason(errno));
    }
    if (!S_ISREG(target.st_mode)) {
        return QStringLiteral("%1 is %2%3")
            .arg(path, QLatin1String(kindOf(target.st_mode)),
                 S_ISLNK(link.st_mode) ? QStringLiteral(" behind a link") : QString());
    }
    return {};
}

// Why a save failed, as far as the file system tells.
QString saveFailure(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("%1: %2").arg(dir, systemReason(errno));
    }
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno != ENOENT) {
        return QStringLiteral("%1: %2").arg(path, systemReason(errno));
    }
    return path;
}

// A file as it was when last read: QSettings parses a file again only once
// it changed, and tells a damaged one only when it parses it.
struct Stamp {
    QString path;
    off_t size = 0;
    timespec modified{};
    bool operator==(const Stamp& o) const {
        return path == o.path && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

Stamp stampOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return Stamp{path, st.st_size, st.st_mtim};
}

// The settings, or nothing when the file cannot be used; then the defaults
// apply and nothing is saved.
std::unique_ptr<QSettings> store() {
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/quelvo/quelvo.conf");
    if (const QString why = refusal(path); !why.isEmpty()) {
        warnOnce(QStringLiteral("settings not used: %1").arg(why));
        return nullptr;
    }
    static std::optional<Stamp> damaged;
    if (damaged && *damaged == stampOf(path)) {
        return nullptr;
    }
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    switch (settings->status()) {
    case QSettings::NoError: return settings;
    case QSettings::FormatError:
        // Left as it is: a save would replace whatever the user had in it.
        damaged = stampOf(path);
        warnOnce(QStringLiteral("settings not used: %1 is damaged (not in the settings format); "
                                "remove it to have the settings saved again")
                     .arg(path));
        return nullptr;
    case QSettings::AccessError:
        warnOnce(QStringLiteral("settings not used: cannot read %1").arg(saveFailure(path)));
        return nullptr;
    }
    return nullptr;
}

QVariant stored(const QString& key, const QVariant& otherwise) {
    const std::unique_ptr<QSettings> settings = store();
    return settings ? settings->value(key, otherwise) : otherwise;
}

void written(QSettings& settings) {
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        warnOnce(QStringLiteral("settings not saved: cannot write %1").arg(saveFailure(settings.fileName())));
    }
}

void save(const QString& key, const QVariant& value) {
    const std::unique_ptr<QSettings> settings = store();
    if (!settings) {
        return;
    }
    settings->setValue(key, value);
    written(*settings);
}

}  // namespace

bool storedPreciseAnalysis() {
    const std::unique_ptr<QSettings> settings = store();
    if (!settings) {
        return false;
    }
    if (settings->contains(PRECISE) || !settings->contains(OLD_PRECISE_KEY)) {
        return settings->value(PRECISE, false).toBool();
    }
    // The old choice carries over, once: from now on the new key holds it.
    const bool on = settings->value(OLD_PRECISE_KEY).toBool();
    settings->setValue(PRECISE, on);
    settings->remove(OLD_PRECISE_KEY);
    written(*settings);
    return on;
}

void storePreciseAnalysis(bool on) { save(PRECISE, on); }

bool storedOnTop() { return stored(ON_TOP, false).toBool(); }

void storeOnTop(bool on) { save(ON_TOP, on); }

bool storedRememberTracks() { return stored(REMEMBER_TRACKS, true).toBool(); }

void storeRememberTracks(bool on) { save(REMEMBER_TRACKS, on); }

std::optional<QPoint> storedWindowPosition() {
    const QVariant v = stored(POSITION, QVariant());
    if (!v.canConvert<QPoint>() || !v.isValid()) {
        return std::nullopt;
    }
    return v.toPoint();
}

void storeWindowPosition(QPoint topLeft) { save(POSITION, topLeft); }

}  // namespace quelvo
