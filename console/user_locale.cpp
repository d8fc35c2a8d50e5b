#include "console/user_locale.h"

#include <clocale>
#include <locale>
#include <stdexcept>

namespace quelvo {

void adoptUserLocale() {
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        // An unknown locale name in the environment: stay with "C".
    }
}

}  // namespace quelvo
