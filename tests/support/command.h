#pragma once

// Runs a command to its end, or until its time is up, for every test that
// needs one: a tool that hangs fails its test within the bound instead of
// holding it until CTest's own timeout. No Qt here, so the plain tests use it
// too.
#include <functional>
#include <string>

namespace quelvo::test {

struct CommandResult {
    int status = -1;  // exit status; 124 when the time ran out, -1 when it did not exit
    std::string out;  // standard output
};

// Runs `command` with sh, standard input from /dev/null and standard error
// inherited, for at most `timeoutSeconds`; then it and every process it
// started in its group are killed. `whileWaiting`, when given, is called
// about every 10 ms while the command runs: pass processPendingEvents
// (tests/support/qt_wait.h) when the command calls back into this process,
// over D-Bus say, so the event loop keeps answering it.
CommandResult runCommand(const std::string& command, int timeoutSeconds = 10,
                         const std::function<void()>& whileWaiting = {});

// `s` quoted for sh.
std::string shellQuoted(const std::string& s);

}  // namespace quelvo::test
