import QtQuick
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// A small caption, shown verbatim.
Text {
    font.family: Q.Palette.sans
    font.pixelSize: 12
    font.weight: Font.Medium
    font.letterSpacing: 2
    color: Q.Palette.dim
}
