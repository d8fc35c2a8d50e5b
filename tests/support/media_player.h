#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace quelvo::test {

// Mono 48 kHz float samples as a WAV file at `path`; false if it could not
// be written.
bool writeWav(const QString& path, const std::vector<float>& samples);

// mpv with its media player interface (the mpv-mpris script), playing files
// into the current sound server's default sink and announcing itself on the
// current session bus, until destroyed. Driven with playerctl, as a user's
// media keys would.
class MediaPlayer {
public:
    // `files` in playlist order; `extra` are further mpv options.
    explicit MediaPlayer(const QStringList& files, const QStringList& extra = {});
    ~MediaPlayer();

    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Whether it started and its name appeared on the bus within 10 s.
    bool ready() const { return ready_; }
    // Its name on the bus, e.g. "org.mpris.MediaPlayer2.mpv".
    const QString& busName() const { return busName_; }
    // Runs `playerctl --player=<this one> <args>`; true on success.
    bool control(const QString& args) const;
    // Ends it at once, as a crash or a closed window would.
    void quit();
    // What it wrote, for failure messages.
    std::string log();

private:
    QProcess process_;
    QString busName_;
    bool ready_ = false;
};

// The mpv-mpris script, or empty when it is not installed.
QString mprisScript();

}  // namespace quelvo::test
