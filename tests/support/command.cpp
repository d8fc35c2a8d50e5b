#include "tests/support/command.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quelvo::test {

namespace {

constexpr int TIMED_OUT = 124;  // what timeout(1) answers, which tests knew before

enum class Read { Data, Nothing, Closed };

Read readSome(int fd, std::string* out) {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        out->append(buf, static_cast<std::size_t>(n));
        return Read::Data;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN) ? Read::Nothing : Read::Closed;
}

// Starts `sh -c command` in a process group of its own, standard input from
// /dev/null and standard output into `out`; the child's pid, or -1.
pid_t spawnShell(const std::string& command, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so a timeout ends whatever the command started too.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return spawned == 0 ? pid : -1;
}

}  // namespace

CommandResult runCommand(const std::string& command, int timeoutSeconds, const std::function<void()>& whileWaiting) {
    CommandResult r;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return r;
    const pid_t pid = spawnShell(command, pipeFds[1]);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return r;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool readable = true;
    int raw = 0;
    // Until the command has exited: a server it started in the background
    // may hold the pipe open for much longer.
    while (waitpid(pid, &raw, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &raw, 0);
            close(pipeFds[0]);
            r.status = TIMED_OUT;
            return r;
        }
        if (whileWaiting) whileWaiting();
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (readable && poll(&pfd, 1, 10) > 0)
            readable = readSome(pipeFds[0], &r.out) != Read::Closed;
        else if (!readable)
            usleep(10000);
    }
    // What it wrote just before it ended.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    while (readable && readSome(pipeFds[0], &r.out) == Read::Data) {
    }
    close(pipeFds[0]);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace quelvo::test
