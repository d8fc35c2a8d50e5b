/*
 * Writes the samples without a header to a temporary file and has pacat play it, so the options
 * must spell out the format, rate and channel count.
 */
#include "tests/support/player.h"

#include <fstream>

namespace quelvo::test {

Player::Player(const std::vector<float>& samples, const QString& sink, int latencyMs) {
    const QString path = dir_.filePath(QStringLiteral("track.raw"));
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
    // Closing flushes the samples before pacat opens the file, and lets the later good() see a
    // failed flush too.
    out.close();
    QStringList args{"--playback", "--format=float32le", "--rate=48000", "--channels=1"};
    if (!sink.isEmpty()) {
        args << QStringLiteral("--device=") + sink;
    }
    if (latencyMs > 0) args << QStringLiteral("--latency-msec=%1").arg(latencyMs);
    process_.start(QStringLiteral("pacat"), args << path);
    started_ = out.good() && process_.waitForStarted(5000);
}

Player::~Player() {
    process_.kill();
    process_.waitForFinished(5000);
}

}  // namespace quelvo::test
