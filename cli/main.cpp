// Process entry: looks at the command line once and runs one mode.
#include "cli/dispatch.h"
#include "cli/selftest.h"
#include "console/user_locale.h"

#ifdef QUELVO_WITH_DESKTOP
#include "ui/quelvo_app.h"
#include "ui/snapshot.h"
#include "tracks/history_print.h"
#endif

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

#ifndef QUELVO_WITH_DESKTOP
// A build without the desktop parts has only the self-test.
int noWindow(const std::string& what) {
    std::cerr << "quelvo: this build has no window, so it cannot " << what
              << "; run \"quelvo --selftest\" for the diagnostics\n";
    return 2;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The desktop side runs under the user's locale, so the headless modes do too.
    quelvo::adoptUserLocale();
    const quelvo::Dispatch d = quelvo::dispatch(std::vector<std::string>(argv, argv + argc));
    switch (d.kind) {
    case quelvo::Dispatch::Kind::Help: std::cout << quelvo::helpText(); return 0;
    case quelvo::Dispatch::Kind::Version: std::cout << quelvo::versionText(); return 0;
    case quelvo::Dispatch::Kind::SelfTest:
        quelvo::selfTest(std::cout, ::isatty(STDERR_FILENO) ? &std::cerr : nullptr);
        return 0;
    case quelvo::Dispatch::Kind::Snapshot:
        if (d.dir.empty()) {
            // It would mean the root directory, which nobody asks for this way.
            std::cerr << "quelvo: --snapshot needs a directory, not an empty argument\n";
            return 2;
        }
#ifdef QUELVO_WITH_DESKTOP
        return quelvo::runSnapshot(argc, argv, quelvo::SNAPSHOT_STATE, quelvo::snapshotPath(d.dir));
#else
        return noWindow("render " + quelvo::snapshotPath(d.dir));
#endif
    case quelvo::Dispatch::Kind::History:
#ifdef QUELVO_WITH_DESKTOP
        return quelvo::printHistory(std::cout, d.json);
#else
        return noWindow("keep recent tracks");
#endif
    case quelvo::Dispatch::Kind::App: break;
    }
#ifdef QUELVO_WITH_DESKTOP
    return quelvo::runApp(argc, argv);
#else
    return noWindow("start the application");
#endif
}
