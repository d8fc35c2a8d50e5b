// What the running desktop session lets a tray utility do. Asked after the
// application object exists; the answers hold for the whole run.
#pragma once

#include <QString>

namespace quelvo {

// False on Wayland: its shell protocol has no request to keep a window above
// others, and Qt ignores the hint there, so a check mark would lie.
bool windowsCanStayOnTop();
// False on Wayland too: the application neither learns where its window is
// nor may put it anywhere.
bool applicationPlacesWindows();

// What the menus say where windows cannot stay on top.
QString whyNotOnTop();

// True when the tray item is a StatusNotifierItem on D-Bus rather than an
// icon docked in an XEmbed tray: Qt takes that path whenever a StatusNotifier
// host is registered on the session bus. Such hosts show the item's menu
// themselves on a secondary click and give the application no position to
// pop a menu at (on Wayland it would become a stray top-level window).
// Decided once per process, as Qt does: ask it before the first use of
// QSystemTrayIcon so that both decide on the same state of the bus. Waits
// at most 2 s for a host that does not answer.
bool trayIsStatusNotifier();

}  // namespace quelvo
