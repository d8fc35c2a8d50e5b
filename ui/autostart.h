// "Start at login": an XDG autostart entry in the user's configuration
// directory ($XDG_CONFIG_HOME/autostart/quelvo.desktop), which every desktop
// that follows the XDG autostart rules starts at login. Off until the user
// turns it on; the entry's presence is the setting, so removing the file by
// hand turns it off too.
#pragma once

#include <QString>

namespace quelvo {

// A program path as one argument of an entry's Exec line: quoted, with the
// quoting's and the entry format's escapes.
QString desktopExecArgument(const QString& program);

// What the entry's Exec line runs for `program`: its bare name when the first
// match for that name in `searchPath` (directories separated by ':') is this
// very file, as for the installed package's /usr/bin/quelvo, so the entry
// follows the installation; otherwise the program's path, quoted.
QString autostartCommand(const QString& program, const QString& searchPath);

// Where the entry lives.
QString autostartEntryPath();

// Whether the entry exists and is not hidden.
bool startsAtLogin();

// Writes or removes the entry; false with a one-line reason when the file
// could not be written or removed. The entry starts this very executable, by
// name when the search path finds it (autostartCommand).
bool setStartAtLogin(bool on, QString* reason);

}  // namespace quelvo
