#pragma once

#include <QString>

#include <chrono>

namespace quelvo::test {

// Runs a shell command while this thread's Qt event loop goes on (a command
// that calls back into this process, over D-Bus say, would otherwise wait for
// it forever). Returns its standard output, or a null string when it failed
// or took longer than `timeout` (it is then killed).
QString commandOutput(const QString& shellCommand, std::chrono::milliseconds timeout);

}  // namespace quelvo::test
