/*
 * Turns export lines into variables of this process, with one parser for two lifetimes.
 * ScopedEnvironment notes what a variable was before changing it and restores that when destroyed;
 * applySessionFiles keeps no record, so its changes stay.
 */
#include "tests/support/session_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quelvo::test {

namespace {
const char* const ABSENT = "\x01";
}

ScopedEnvironment::~ScopedEnvironment() {
    // The earliest saved value is the one from before.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        // This compares the text, not the pointer, since one side is a std::string. A variable
        // that was set but empty does not match and is restored as empty.
        if (it->second == ABSENT)
            unsetenv(it->first.c_str());
        else
            setenv(it->first.c_str(), it->second.c_str(), 1);
    }
}

void ScopedEnvironment::save(const std::string& name) {
    // Only the first save of a name counts: with A at 0, setting it to 1 and then to 2 still
    // restores 0.
    for (const auto& s : saved_)
        if (s.first == name) return;
    const char* old = std::getenv(name.c_str());
    // The old value is copied here, before the caller's setenv or unsetenv can invalidate the
    // pointer from getenv.
    saved_.emplace_back(name, old != nullptr ? old : ABSENT);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    save(name);
    unsetenv(name.c_str());
}

namespace {

// NAME and value of a line  export NAME='value'  (or unquoted), if it is one.
bool parseExport(const std::string& line, std::string* name, std::string* value) {
    const std::string prefix = "export ";
    // The first '=' splits the line, so a value may hold more of them: export A='x=y' gives A and
    // x=y.
    const auto eq = line.find('=');
    if (line.rfind(prefix, 0) != 0 || eq == std::string::npos) return false;
    *name = line.substr(prefix.size(), eq - prefix.size());
    *value = line.substr(eq + 1);
    // The size check keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value->size() >= 2 && value->front() == '\'' && value->back() == '\'')
        *value = value->substr(1, value->size() - 2);
    return !name->empty();
}

}  // namespace

std::vector<std::string> ScopedEnvironment::applyExports(const std::string& lines) {
    std::vector<std::string> names;
    std::istringstream in(lines);
    for (std::string l, name, value; std::getline(in, l);) {
        if (parseExport(l, &name, &value)) {
            set(name, value);
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> applySessionFiles(const std::string& files, std::string* error) {
    std::vector<std::string> names;
    std::istringstream list(files);
    for (std::string path; std::getline(list, path, ':');) {
        if (path.empty()) continue;
        std::ifstream in(path);
        if (!in) {
            *error = "no session environment at " + path + " (did its session start?)";
            // The files before this one stay applied, and their names are returned along with the
            // error.
            return names;
        }
        for (std::string l, name, value; std::getline(in, l);) {
            if (parseExport(l, &name, &value)) {
                setenv(name.c_str(), value.c_str(), 1);
                names.push_back(name);
            }
        }
    }
    return names;
}

}  // namespace quelvo::test
