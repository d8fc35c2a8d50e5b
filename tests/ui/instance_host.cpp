// A SingleInstance listener in a process of its own, for the tests that
// lower its file limit or use up its descriptors.
//
//   quelvo_instance_host [exhaust]
//
// Prints "listening" once it listens, or "failed: REASON" and exits 1; then
// "shown" each time it is asked for the window. With "exhaust" it then opens
// files until none is left and prints "exhausted"; a line "free" on its input
// closes them again and prints "freed".
#include "ui/single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quelvo::SingleInstance instance;
    QString reason;
    if (!instance.listen(&reason)) {
        std::printf("failed: %s\n", qPrintable(reason));
        return 1;
    }
    QObject::connect(&instance, &quelvo::SingleInstance::showRequested, [] { say("shown"); });
    say("listening");

    std::vector<int> held;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (std::strncmp(line, "free", 4) == 0) {
            for (const int fd : held) {
                ::close(fd);
            }
            held.clear();
            say("freed");
        }
    });
    if (argc > 1 && std::strcmp(argv[1], "exhaust") == 0) {
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
            held.push_back(fd);
        }
        say("exhausted");
    }
    return QCoreApplication::exec();
}
