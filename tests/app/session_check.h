#pragma once

// What the desktop session shows of this process, looked at from the outside:
// on X11 (openbox, trayer) the window as the X server has it and the tray icon
// docked in trayer (an XEmbed window inside the tray's window); on Wayland
// (sway, waybar) the window in sway's tree and the item registered with
// waybar's StatusNotifier watcher, with its exported menu.
#include <QString>
#include <QStringList>

class QWindow;

namespace quelvo::test {

// Whether this test runs on Wayland (else X11), and on the session's PipeWire
// server (else on a PulseAudio server of its own); from the environment that
// app_main took from the sessions.
bool onWayland();
bool onSessionPipeWire();
// "x11-pulseaudio", "wayland-pipewire" …
QString sessionName();

// The width of `window` on screen as the display server or compositor has
// it; 0 if it cannot be found.
int widthOnScreen(QWindow& window);

// Whether the session's tray shows this process's item.
bool trayItemShown();

// The item's menu as the Wayland tray host gets it (labels, separators as
// "|"); empty on X11, where the tray shows the application's own menu.
QStringList exportedTrayMenu();

// A picture of the whole screen (window and tray) into `path`.
bool screenshot(const QString& path);

}  // namespace quelvo::test
