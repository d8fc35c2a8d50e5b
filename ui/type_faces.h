// The window's type families, read once from Palette (where they are named)
// for the C++ that draws text too (the tray badge), and the one thing about
// them QML cannot say: Qt Quick 6.4 takes a single family per text, so the
// family that draws ♯ and ♭ for the sans-serif one (Palette.signs) becomes
// that family's substitute, which Qt asks for every character the family
// itself lacks.
#pragma once

#include <QString>

namespace quelvo {

struct TypeFaces {
    QString sans;
    QString signs;
};

// Reads Palette through an engine of its own and installs the substitute,
// once per process. Call before the module's first text is laid out: Qt
// keeps the fonts it has resolved. When Palette cannot be read it logs why
// once and returns empty families; texts then get Qt's own fallback.
const TypeFaces& typeFaces();

}  // namespace quelvo
