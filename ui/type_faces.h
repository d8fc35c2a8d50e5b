// The one thing about the window's type that QML cannot say: Qt Quick 6.4
// takes a single family per text, so the family that draws ♯ and ♭ for the
// sans-serif one (Palette.signs) becomes that family's substitute, which Qt
// asks for every character the family itself lacks.
#pragma once

class QQmlEngine;

namespace quelvo {

// Reads Palette's sans and signs families through engine (whose import path
// must reach the Quelvo module) and installs the substitute, once per
// process. Call before the module's first text is laid out: Qt keeps the
// fonts it has resolved. Returns false, logging why, when Palette cannot be
// read; the window then shows Qt's own fallback.
bool installSignFamily(QQmlEngine& engine);

}  // namespace quelvo
