import QtQuick
import Quelvo.Model
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// A coloured dot and the status words; exactly as wide as both and the gap.
Row {
    id: pill

    property string text
    property int kind: Model.Waiting
    // The dot colour of the kind.
    readonly property color color: kind === Model.Listening ? Q.Palette.teal
                                 : kind === Model.Analyzing ? Q.Palette.purple
                                 : kind === Model.Error ? "orange"
                                 : Q.Palette.faint
    // Waiting is the one kind whose text is lighter than its dot.
    readonly property color textColor: kind === Model.Waiting ? Q.Palette.dim : color

    spacing: 7

    Rectangle {
        objectName: "pillDot"
        anchors.verticalCenter: parent.verticalCenter
        width: 7
        height: 7
        radius: 3.5
        color: pill.color
    }
    Text {
        objectName: "pillText"
        anchors.verticalCenter: parent.verticalCenter
        text: pill.text
        color: pill.textColor
        font.family: Q.Palette.sans
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
