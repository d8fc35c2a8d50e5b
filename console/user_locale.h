// What the command-line programs share about their environment.
#pragma once

namespace quelvo {

// Makes the user's locale the process's C and C++ locale, so that messages
// follow it; numbers are formatted without consulting it. An unknown locale
// name in the environment leaves "C".
void adoptUserLocale();

}  // namespace quelvo
