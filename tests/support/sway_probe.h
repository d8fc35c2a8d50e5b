#pragma once

// The windows of a process as sway sees them (swaymsg -t get_tree on the
// session in SWAYSOCK). Runs swaymsg while the event loop goes on.
#include <QList>
#include <QString>

namespace quelvo::test {

struct SwayWindow {
    qint64 id = 0;  // sway's container id, for criteria like [con_id=...]
    QString appId;
    QString title;
    int width = 0;
    int height = 0;
    bool focused = false;
    bool floating = false;
};

// Every window of process `pid`, tiled or floating, on any workspace; an
// empty list also when sway cannot be asked (see swayAnswers()).
QList<SwayWindow> swayWindowsOf(qint64 pid);

bool swayAnswers();

// Runs a sway command (swaymsg) on the windows of `pid`, e.g. "kill".
bool swayCommandOn(qint64 pid, const QString& command);

}  // namespace quelvo::test
