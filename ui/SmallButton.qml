import QtQuick
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// A compact outlined text button without bezel, fill or focus decoration.
Item {
    id: button

    property string label
    // Called once per click released inside the button.
    property var action

    implicitWidth: labelText.implicitWidth + 18
    implicitHeight: labelText.implicitHeight + 8

    // A 1-point line centred on the face's edge: half of it lies outside.
    Rectangle {
        objectName: "outline"
        x: -0.5
        y: -0.5
        width: button.width + 1
        height: button.height + 1
        radius: 6.5
        color: "transparent"
        border.width: 1
        border.color: Q.Palette.stroke
    }
    Text {
        id: labelText
        objectName: "label"
        x: 9
        y: 4
        text: button.label
        color: Qt.rgba(0.75, 0.75, 0.75, 1)
        font.family: Q.Palette.sans
        font.pixelSize: 12
        font.weight: Font.Medium
    }
    MouseArea {
        anchors.fill: parent
        onClicked: if (button.action) button.action()
    }
}
