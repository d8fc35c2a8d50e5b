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

// Where the entry lives.
QString autostartEntryPath();

// Whether the entry exists and is not hidden.
bool startsAtLogin();

// The program an entry starts, given the running executable's path and the
// path the build installs the program to (both as the file system spells
// them): the installed path when both name the same file, so that the entry
// survives an upgrade; else the running executable's. Empty, with a one-line
// reason, when that path cannot be written into an entry as it is (not valid
// UTF-8, a control character, no such file).
QString autostartProgram(const QByteArray& running, const QByteArray& installed, QString* reason);

// Writes or removes the entry; false with a one-line reason when the file
// could not be written or removed. The entry starts this program (see
// autostartProgram).
bool setStartAtLogin(bool on, QString* reason);

}  // namespace quelvo
