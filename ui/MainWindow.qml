import QtQuick
import QtQuick.Window
import Quelvo.Model
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// The main window's whole surface: ContentView plus what a window without a
// title bar needs of its own: close and minimise controls in the space
// before the title, moving the window by its background, and Ctrl+Q.
Item {
    id: root

    required property Model m

    objectName: "mainWindow"
    width: content.width
    height: content.height

    // Primary presses that no control takes move the window.
    MouseArea {
        objectName: "dragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: root.Window.window.startSystemMove()
    }

    Q.ContentView {
        id: content
        m: root.m
    }

    component WindowButton: Rectangle {
        id: button
        property string glyph
        signal clicked
        width: 14
        height: 14
        radius: 7
        color: hover.containsMouse ? "#3a3b44" : "transparent"
        border.width: 1
        border.color: Q.Palette.stroke
        Text {
            anchors.centerIn: parent
            text: button.glyph
            color: Q.Palette.dim
            font.family: Q.Palette.sans
            font.pixelSize: 11
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }

    // Inside the 70 points that the header leaves before the title.
    Row {
        objectName: "windowControls"
        x: 14
        y: 8
        spacing: 8
        WindowButton {
            objectName: "closeButton"
            glyph: "\u00D7"
            onClicked: root.Window.window.close()
        }
        WindowButton {
            objectName: "minimiseButton"
            glyph: "\u2013"
            onClicked: root.Window.window.showMinimized()
        }
    }

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
