#pragma once

// The tray item's menu as the user sees it, in order; separators as "|".
// One list for every test that looks at the menu, in-process or exported.
#include <QStringList>

namespace quelvo::test {

inline const QStringList TRAY_MENU{"Show Quelvo", "Keep on top", "Precise analysis", "Start at login",
                                   "Reset analysis", "|", "Quit Quelvo"};

}  // namespace quelvo::test
