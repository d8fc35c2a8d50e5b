import QtQuick
import QtQuick.Controls.Fusion
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// Twelve chroma bars, C to B, standing on the bottom edge; bars outside a
// known scale are dimmed. BarsItem draws and animates them; the slots here
// only name the note under the pointer.
Q.BarsItem {
    id: bars

    implicitHeight: 64
    height: 64
    topColor: Q.Palette.barTop
    bottomColor: Q.Palette.barBottom
    readonly property real slotWidth: (width - 7 * 11) / 12

    Repeater {
        model: 12
        delegate: Item {
            id: slot
            required property int index
            readonly property string noteName: Q.Notation.noteNames[index]

            objectName: "barSlot" + index
            x: index * (bars.slotWidth + 7)
            width: bars.slotWidth
            height: bars.height

            // Not a HoverHandler: with the pointer resting on moving bars,
            // Qt 6.4 keeps memory for each hover it redelivers per frame.
            MouseArea {
                id: hover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            ToolTip {
                objectName: "tip" + slot.index
                visible: hover.containsMouse
                delay: 600
                text: slot.noteName
            }
        }
    }
}
