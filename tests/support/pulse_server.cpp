#include "tests/support/pulse_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace quelvo::test {

namespace {

const std::string SCRIPT = QUELVO_PULSE_SCRIPT;
const char* const ABSENT = "\x01";

std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

CommandResult runCommand(const std::string& command, int timeoutSeconds)
{
    CommandResult r;
    const std::string line = "timeout -k 2 " + std::to_string(timeoutSeconds) + " sh -c " + shellQuoted(command);
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> pactlLines(const std::string& args)
{
    std::vector<std::string> lines;
    const CommandResult r = runCommand("pactl " + args, 5);
    if (r.status != 0)
        return lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return lines;
}

PulseServer::PulseServer()
{
    char pattern[] = "/tmp/quelvo-pa-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        error_ = "cannot create a directory for the server";
        return;
    }
    dir_ = pattern;
    start();
}

PulseServer::~PulseServer()
{
    stop();
    for (const auto& [name, value] : savedEnv_) {
        if (value == ABSENT)
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool PulseServer::start(bool withSink)
{
    if (dir_.empty())
        return false;
    const std::string sinkless = withSink ? "" : "QUELVO_PA_SINKLESS=1 ";
    const CommandResult r = runCommand(sinkless + "sh " + shellQuoted(SCRIPT) + " start " + shellQuoted(dir_) + " 2>&1", 20);
    if (r.status != 0) {
        error_ = "pulse-server.sh start failed (" + std::to_string(r.status) + "): " + r.out;
        return false;
    }
    // Lines of the form: export NAME='value'
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        const std::string prefix = "export ";
        const auto eq = l.find('=');
        if (l.rfind(prefix, 0) != 0 || eq == std::string::npos || l.size() < eq + 3)
            continue;
        const std::string name = l.substr(prefix.size(), eq - prefix.size());
        const std::string value = l.substr(eq + 2, l.size() - eq - 3);
        bool saved = false;
        for (const auto& s : savedEnv_)
            saved = saved || s.first == name;
        if (!saved) {
            const char* old = std::getenv(name.c_str());
            savedEnv_.emplace_back(name, old != nullptr ? old : ABSENT);
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    error_.clear();
    return true;
}

bool PulseServer::stop()
{
    if (dir_.empty())
        return false;
    resume();  // a frozen server cannot act on the stop request
    return runCommand("sh " + shellQuoted(SCRIPT) + " stop " + shellQuoted(dir_), 20).status == 0;
}

int PulseServer::pid() const
{
    std::ifstream f(dir_ + "/pid");
    int p = 0;
    f >> p;
    return p;
}

bool PulseServer::pause()
{
    const int p = pid();
    return p > 0 && kill(p, SIGSTOP) == 0;
}

bool PulseServer::resume()
{
    const int p = pid();
    return p > 0 && kill(p, SIGCONT) == 0;
}

}  // namespace quelvo::test
