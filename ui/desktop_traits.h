// What the running desktop session lets a tray utility do. Asked after the
// application object exists; the answers hold for the whole run.
#pragma once

namespace quelvo {

// False on Wayland: its shell protocol has no request to keep a window above
// others, and Qt ignores the hint there, so a check mark would lie.
bool windowsCanStayOnTop();

// True when the tray item is a StatusNotifierItem on D-Bus rather than an
// icon docked in an XEmbed tray: Qt takes that path whenever a StatusNotifier
// host is registered on the session bus. Such hosts show the item's menu
// themselves on a secondary click and give the application no position to
// pop a menu at (on Wayland it would become a stray top-level window).
bool trayIsStatusNotifier();

}  // namespace quelvo
