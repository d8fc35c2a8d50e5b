/*
 * Runs mpv as a child process and finds it on the session bus by process id, so another player on
 * the same bus is not taken for it. The constructor starts mpv and polls for the name, which
 * control() then uses to address playerctl. quit() kills the process, and the destructor goes
 * through it.
 */
#include "tests/support/media_player.h"

#include "tests/support/command.h"
#include "tests/support/qt_wait.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <fstream>

namespace quelvo::test {

using namespace std::chrono_literals;

namespace {

template <typename T>
void put(std::ofstream& out, T v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian hosts only, as all here are
}

// The bus names of media players owned by process `pid`.
QString nameOwnedBy(qint64 pid) {
    // The closing true matters: a last name owned by another process makes the loop end with 1,
    // and the status check would then drop a match found before it.
    const QString script = QStringLiteral(
        "for n in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.ListNames | grep -o 'org\\.mpris\\.MediaPlayer2\\.[^\"]*'); do "
        "p=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:$n | awk '/uint32/ {print $2}'); "
        "[ \"$p\" = %1 ] && echo $n; done; true");
    const CommandResult r = runCommand(script.arg(pid).toStdString(), 5, processPendingEvents);
    return r.status == 0 ? QString::fromStdString(r.out).trimmed() : QString();
}

}  // namespace

bool writeWav(const QString& path, const std::vector<float>& samples) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header: one sample gives 4 data
    // bytes and 40 here.
    put<std::uint32_t>(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put<std::uint32_t>(out, 16);
    put<std::uint16_t>(out, 3);  // IEEE float
    put<std::uint16_t>(out, 1);
    put<std::uint32_t>(out, 48000);
    put<std::uint32_t>(out, 48000 * 4);
    put<std::uint16_t>(out, 4);
    put<std::uint16_t>(out, 32);
    out.write("data", 4);
    put<std::uint32_t>(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
    return out.good();
}

QString mprisScript() {
    for (const char* path : {"/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so"}) {
        if (QFileInfo::exists(QString::fromLatin1(path))) {
            return QString::fromLatin1(path);
        }
    }
    return {};
}

MediaPlayer::MediaPlayer(const QStringList& files, const QStringList& extra) {
    const QString script = mprisScript();
    if (script.isEmpty()) {
        return;
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--no-config"),         QStringLiteral("--script=") + script,
                     QStringLiteral("--no-video"),          QStringLiteral("--no-terminal"),
                     QStringLiteral("--ao=pulse"),          QStringLiteral("--idle=no"),
                     QStringLiteral("--msg-level=all=warn")};
    // After "--" mpv takes each argument as a file, even one that starts with a dash.
    process_.start(QStringLiteral("mpv"), args << extra << QStringLiteral("--") << files);
    if (!process_.waitForStarted(5000)) {
        return;
    }
    const qint64 pid = process_.processId();
    // An early exit of mpv also ends the wait, so the name has to be checked again afterwards.
    ready_ = waitUntil(
                 [&] {
                     busName_ = nameOwnedBy(pid);
                     return !busName_.isEmpty() || process_.state() != QProcess::Running;
                 },
                 10s) &&
             !busName_.isEmpty();
}

MediaPlayer::~MediaPlayer() { quit(); }

bool MediaPlayer::control(const QString& args) const {
    // playerctl wants the name without its prefix: org.mpris.MediaPlayer2.mpv becomes mpv.
    const QString player = busName_.mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    return runCommand(QStringLiteral("playerctl --player=%1 %2").arg(player, args).toStdString(), 5,
                      processPendingEvents)
               .status == 0;
}

// A second call finds the process not running and does nothing, so the destructor may follow an
// explicit quit().
void MediaPlayer::quit() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Reading drains the buffer, so a second call gives only what came since.
std::string MediaPlayer::log() { return process_.readAll().toStdString(); }

}  // namespace quelvo::test
