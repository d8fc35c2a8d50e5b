#pragma once

// The tray item's menu as the user sees it, in order; separators as "|".
// One list for every test that looks at the menu, in-process or exported.
#include <QStringList>

namespace quelvo::test {

inline const QStringList TRAY_MENU{"Show Quelvo",    "Keep on top", "Precise analysis", "Start at login",
                                   "Reset analysis", "|",           "Quit Quelvo"};

// The same with a session bus, where the tray follows the players' tracks.
inline const QStringList TRAY_MENU_FOLLOWING_TRACKS{"Show Quelvo",         "Keep on top",     "Precise analysis",
                                                    "Start at login",      "Reset analysis",  "Recent tracks",
                                                    "Clear recent tracks", "Remember tracks", "|",
                                                    "Quit Quelvo"};

}  // namespace quelvo::test
