/*
 * Runs a shell command as a child process and polls its state through waitUntil, which keeps this
 * thread's events going meanwhile.
 */
#include "tests/support/qt_command.h"

#include "tests/support/qt_wait.h"

#include <QProcess>

namespace quelvo::test {

QString commandOutput(const QString& shellCommand, std::chrono::milliseconds timeout)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), shellCommand});
    if (!process.waitForStarted(5000))
        return QString();
    const bool finished = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!finished) {
        process.kill();
        // Gives the killed child up to two seconds to be reaped before its QProcess goes away.
        process.waitForFinished(2000);
        return QString();
    }
    // An exit code means something only after a normal exit, so a crash counts as failure by
    // itself.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    return out.isNull() ? QStringLiteral("") : out;  // empty, yet not a failure
}

}  // namespace quelvo::test
