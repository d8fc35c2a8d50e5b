#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace quelvo::test {

// Plays mono 48 kHz float samples into a sink of the current sound server
// (the default sink when `sink` is empty) with pacat, until destroyed; with
// `latencyMs` the stream asks the server for that latency, as media players
// do, instead of pacat's default of some two seconds. A QProcess rather than
// runCommand (command.h): pacat plays while the test goes on, and ends when
// the player does, not when it has played.
class Player {
public:
    explicit Player(const std::vector<float>& samples, const QString& sink = QString(), int latencyMs = 0);
    ~Player();

    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool started() const { return started_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool started_ = false;
};

}  // namespace quelvo::test
