// What C++ needs of Palette.qml, where the window's colours and type
// families are named: the tray badge draws in them, the window's background
// is filled with them before QML draws. And the one thing about the type
// QML cannot say: Qt Quick 6.4 takes a single family per text, so the family
// that draws ♯ and ♭ for the sans-serif one (Palette.signs) becomes that
// family's substitute, which Qt asks for every character the family itself
// lacks.
#pragma once

#include <QColor>
#include <QString>

namespace quelvo {

struct PaletteFacts {
    QString sans;
    QString signs;
    QColor bg;
    QColor purple;
};

// Reads Palette through an engine of its own and installs the substitute,
// once per process. Call before the module's first text is laid out: Qt
// keeps the fonts it has resolved. When Palette cannot be read it logs why
// once and returns empty families and invalid colours; texts then get Qt's
// own fallback.
const PaletteFacts& paletteFacts();

}  // namespace quelvo
