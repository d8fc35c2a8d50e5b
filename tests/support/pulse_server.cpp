/*
 * Asks a sound server questions by running pactl and picking fields out of its short lists, and
 * drives a private server through its script's start and stop commands. The queries name no
 * server: pactl finds it through this process's environment, which a successful start fills in.
 * Pausing and resuming bypass the script and signal the process whose number is in the server
 * directory's pid file.
 */
#include "tests/support/pulse_server.h"

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

namespace quelvo::test {

std::vector<std::string> pactlLines(const std::string& args) {
    std::vector<std::string> lines;
    const CommandResult r = runCommand("pactl " + args, 5);
    if (r.status != 0) return lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

bool pactl(const std::string& args) { return runCommand("pactl " + args + " >/dev/null 2>&1", 5).status == 0; }

std::string moduleOfSink(const std::string& name) {
    // The index is the text before the first tab, so a line
    // "7<tab>module-null-sink<tab>sink_name=a" gives "7".
    for (const std::string& line : pactlLines("list short modules"))
        if (line.find("module-null-sink") != std::string::npos && line.find("sink_name=" + name) != std::string::npos)
            return line.substr(0, line.find('\t'));
    return "";
}

std::vector<std::string> capturedSources() {
    std::map<std::string, std::string> names;  // index -> name
    for (const std::string& line : pactlLines("list short sources")) {
        std::istringstream in(line);
        std::string index, name;
        in >> index >> name;
        names[index] = name;
    }
    std::vector<std::string> sources;
    for (const std::string& line : pactlLines("list short source-outputs")) {
        std::istringstream in(line);
        std::string index, source;
        in >> index >> source;
        // A stream's line holds only the index of its source, hence the list of names read first;
        // an index missing from it, say 5, comes out as "#5".
        sources.push_back(names.count(source) != 0 ? names[source] : "#" + source);
    }
    return sources;
}

std::string sinkState(const std::string& name) {
    for (const std::string& line : pactlLines("list short sinks")) {
        std::istringstream in(line);
        std::string index, sink, field, state;
        in >> index >> sink;
        if (sink != name) continue;
        while (in >> field) state = field;  // the last column
        return state;
    }
    return "";
}

PulseServer::PulseServer() : ScriptedServer(QUELVO_PULSE_SCRIPT, "quelvo-pa") {
    if (ok()) start();
}

PulseServer::~PulseServer() { stop(); }

bool PulseServer::start(bool withSink) { return run("start", withSink ? "" : "QUELVO_PA_SINKLESS=1 "); }

bool PulseServer::stop() {
    resume();  // a frozen server cannot act on the stop request
    return run("stop");
}

int PulseServer::pid() const {
    std::ifstream f(dir() + "/pid");
    // Stays 0 when the file is missing. The callers need a positive number, because kill() with 0
    // would signal this process's whole group.
    int p = 0;
    f >> p;
    return p;
}

bool PulseServer::pause() {
    const int p = pid();
    return p > 0 && kill(p, SIGSTOP) == 0;
}

bool PulseServer::resume() {
    const int p = pid();
    return p > 0 && kill(p, SIGCONT) == 0;
}

}  // namespace quelvo::test
