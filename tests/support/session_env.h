#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quelvo::test {

// Sets variables of this process's environment and puts the previous values
// back when destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Applies the lines of the form  export NAME='value'  that the session
    // scripts in tests/support print; other lines are ignored. Returns the
    // names set.
    std::vector<std::string> applyExports(const std::string& lines);

private:
    void save(const std::string& name);

    std::vector<std::pair<std::string, std::string>> saved_;  // name, value; absent ones as "\x01"
};

// Applies the environment files (export lines) that session scripts leave in
// their run directories, in order, for the life of the process. `files` is a
// colon-separated list; returns the names set, or an error line in `error`.
std::vector<std::string> applySessionFiles(const std::string& files, std::string* error);

}  // namespace quelvo::test
