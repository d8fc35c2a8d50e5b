// Test helper: makes a locale with a decimal comma ("de_DE.UTF-8") loadable,
// compiling it into a private directory (LOCPATH) when the system lacks it.
// Nothing outside that directory is changed.
#pragma once

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/command.h"

namespace quelvo::testing {

inline constexpr const char* COMMA_LOCALE = "de_DE.UTF-8";

struct CommaLocale {
    enum State { Ready, NoLocaledef, Failed } state = Failed;
    std::string locpath;  // empty when the system locale was usable as is
    std::string detail;
};

inline bool commaLocaleLoads() {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool ok = std::setlocale(LC_ALL, COMMA_LOCALE) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return ok;
}

inline CommaLocale prepareCommaLocale(const std::string& dir) {
    CommaLocale r;
    if (commaLocaleLoads()) {
        r.state = CommaLocale::Ready;
        return r;
    }
    if (quelvo::test::runCommand("command -v localedef >/dev/null 2>&1", 5).status != 0) {
        r.state = CommaLocale::NoLocaledef;
        r.detail = "localedef is not installed";
        return r;
    }
    namespace fs = std::filesystem;
    fs::path target = fs::path(dir) / COMMA_LOCALE;
    if (!fs::exists(target)) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        // Build under a private name and rename, so that test processes
        // running side by side never see a half-written locale.
        fs::path tmp = fs::path(dir) / ("tmp-" + std::to_string(::getpid()));
        std::string cmd = "localedef -i de_DE -f UTF-8 '" + tmp.string() + "' >/dev/null 2>&1";
        const int rc = quelvo::test::runCommand(cmd, 120).status;
        if (!fs::exists(tmp)) {
            r.detail = "localedef failed with status " + std::to_string(rc);
            return r;
        }
        fs::rename(tmp, target, ec);
        if (ec) fs::remove_all(tmp, ec);  // another process won the race
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (!commaLocaleLoads()) {
        r.detail = "compiled locale in " + dir + " does not load";
        return r;
    }
    r.state = CommaLocale::Ready;
    r.locpath = dir;
    return r;
}

}  // namespace quelvo::testing
