// quelvo-analyze: key, tempo and tuning of audio files, from the command line.
#include "analyze/batch.h"
#include "analyze/options.h"
#include "console/user_locale.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    quelvo::adoptUserLocale();

    namespace qa = quelvo::analyze;
    const qa::ParsedArgs parsed = qa::parseArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "quelvo-analyze: " << parsed.error << '\n' << qa::usageHint();
        return 2;
    }
    if (parsed.options.help) {
        std::cout << qa::helpText();
        return std::cout.flush() ? 0 : 1;
    }

    int status = qa::runBatch(parsed.options, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
    if (!std::cout.flush()) {
        std::cerr << "quelvo-analyze: cannot write the results to standard output\n";
        status = 1;
    }
    return status;
}
