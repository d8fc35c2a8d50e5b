import QtQuick
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// A rounded card: the caption, then the children given to it, 10 points
// apart, padded by 16 and at least 118 tall. Takes the width it is given.
Item {
    id: card

    property string title
    default property alias content: stack.data

    implicitHeight: Math.max(118, stack.implicitHeight + 32)

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: 14
        color: Q.Palette.card
    }
    Column {
        id: stack
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        SectionLabel {
            objectName: "cardTitle"
            text: card.title
        }
    }
    // The outline lies over the content, centred on the card's edge.
    Rectangle {
        x: -0.5
        y: -0.5
        width: card.width + 1
        height: card.height + 1
        radius: 14.5
        color: "transparent"
        border.width: 1
        border.color: Q.Palette.stroke
    }
}
