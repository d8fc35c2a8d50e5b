// Process entry: looks at the command line once and runs one mode.
#include "cli/dispatch.h"
#include "cli/selftest.h"

#ifdef QUELVO_WITH_DESKTOP
#include "ui/quelvo_app.h"
#include "ui/snapshot.h"
#endif

#include <clocale>
#include <iostream>
#include <locale>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The desktop side runs under the user's locale, so these modes do too; the
// numbers they print are formatted without consulting it.
void adoptUserLocale() {
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        // An unknown locale name in the environment: stay with "C".
    }
}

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
    adoptUserLocale();
    const quelvo::Dispatch d = quelvo::dispatch(std::vector<std::string>(argv, argv + argc));
    switch (d.kind) {
    case quelvo::Dispatch::Kind::SelfTest:
        quelvo::selfTest(std::cout, ::isatty(STDERR_FILENO) ? &std::cerr : nullptr);
        return 0;
    case quelvo::Dispatch::Kind::Snapshot:
#ifdef QUELVO_WITH_DESKTOP
        return quelvo::runSnapshot(argc, argv, quelvo::SNAPSHOT_STATE, quelvo::snapshotPath(d.dir));
#else
        return noWindow("render " + quelvo::snapshotPath(d.dir));
#endif
    case quelvo::Dispatch::Kind::App:
        break;
    }
#ifdef QUELVO_WITH_DESKTOP
    return quelvo::runApp(argc, argv);
#else
    return noWindow("start the application");
#endif
}
