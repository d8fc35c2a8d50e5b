import QtQuick
import QtQuick.Window
import QtQuick.Controls.Fusion
import Quelvo.Model
import Quelvo.Desktop
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// Everything inside the main window: header with status, the key, the tempo
// and tuning cards, the chroma bars and, when needed, the permission hint.
// Shows the model through a ViewState; writes only onTop, preciseAnalysis and tempoMul.
Item {
    id: root

    // The host's model; the same instance for every view of one window.
    required property Model m

    // What the view shows, once per real change of the model.
    Q.ViewState {
        id: v
        model: root.m
    }

    readonly property string dash: "\u2014"
    readonly property bool shown: Window.window !== null && Window.window.visible

    objectName: "contentView"
    width: 340
    height: mainView.implicitHeight

    // Dark variants of the toolkit-drawn parts: context menu and tooltips.
    palette {
        window: "#262629"
        windowText: "white"
        base: "#1e1e21"
        alternateBase: "#2a2a2e"
        text: "white"
        button: "#2f2f33"
        buttonText: "white"
        brightText: "white"
        highlight: "#4b4a7a"
        highlightedText: "white"
        light: "#3c3c41"
        midlight: "#34343a"
        mid: "#222226"
        dark: "#111114"
        shadow: "#000000"
        toolTipBase: "#2b2b30"
        toolTipText: "white"
        placeholderText: "#808080"
    }

    // Each time the window is shown; the model starts capture only once.
    onShownChanged: if (shown) m.activate()
    Component.onCompleted: if (shown) m.activate()

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: Q.Palette.bg
    }
    // Secondary click anywhere; primary clicks go on to the controls.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => menu.popup(mouse.x, mouse.y)
    }

    Column {
        id: mainView
        width: parent.width

        Item {
            objectName: "header"
            width: parent.width
            height: 30

            Text {
                objectName: "title"
                x: 70
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Quelvo")
                color: Q.Palette.dim
                font.family: Q.Palette.sans
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            StatusPill {
                objectName: "statusPill"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: v.status
                kind: v.statusKind
            }
        }

        Rectangle {
            objectName: "divider"
            width: parent.width
            height: 1
            color: Q.Palette.stroke
        }

        // Insets: 24 left and right, 20 top, 22 bottom.
        Item {
            width: parent.width
            height: body.height + 20 + 22

            Column {
                id: body
                objectName: "body"
                x: 24
                y: 20
                width: parent.width - 48
                spacing: 18

                Column {
                    objectName: "keySection"
                    width: parent.width
                    spacing: 2

                    SectionLabel {
                        text: "KEY"
                    }

                    Item {
                        id: keyRow
                        objectName: "keyRow"
                        width: parent.width
                        height: Math.max(keyName.height, badge.visible ? badge.height : 0, altBox.height)

                        readonly property bool hasBadge: v.camelotText !== ""
                        // Gaps of 12 around the spacer, whose least length is 4.
                        readonly property real fixedWidth: (hasBadge ? badge.width + 12 : 0) + 12 + 4 + 12
                        readonly property real keyNatural: Math.ceil(keyMetrics.advanceWidth)
                        // The alternative keeps its width unless the key would
                        // have to shrink below 0.6 for it; then it is cut.
                        readonly property real altWidth: Math.max(0, Math.min(altText.implicitWidth,
                                                                  width - fixedWidth - keyNatural * 0.6))
                        readonly property real keyWidth: Math.max(0, Math.min(keyNatural, width - fixedWidth - altWidth))

                        TextMetrics {
                            id: keyMetrics
                            font: keyName.font
                            text: keyName.text
                        }

                        Text {
                            id: keyName
                            objectName: "keyName"
                            y: (keyRow.height - height) / 2
                            width: keyRow.keyWidth
                            // One line of the sans family, whatever the key:
                            // the family that draws ♯ and ♭ has taller lines.
                            height: Math.ceil(keyLine.height)
                            text: v.keyText
                            color: "white"
                            font.family: Q.Palette.sans
                            font.pixelSize: 60
                            font.bold: true
                            // Scaled down to 36 before it is cut; a smaller size
                            // stays centred on the row's line.
                            fontSizeMode: Text.HorizontalFit
                            verticalAlignment: Text.AlignVCenter
                            minimumPixelSize: 36
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1

                            FontMetrics {
                                id: keyLine
                                font: keyName.font
                            }
                        }

                        Rectangle {
                            id: badge
                            objectName: "camelotBadge"
                            visible: keyRow.hasBadge
                            x: keyRow.keyWidth + 12
                            y: (keyRow.height - height) / 2
                            width: camelot.implicitWidth + 20
                            height: camelot.implicitHeight + 10
                            radius: 7
                            color: Q.Palette.purpleBg

                            Text {
                                id: camelot
                                objectName: "camelotText"
                                x: 10
                                y: 5
                                text: v.camelotText
                                color: Q.Palette.purple
                                font.family: Q.Palette.mono
                                font.pixelSize: 16
                                font.weight: Font.Medium
                            }
                        }

                        // Right end of the row; the 10 points above the text
                        // are centred with it, so the text sits 5 below centre.
                        Item {
                            id: altBox
                            x: keyRow.width - width
                            y: (keyRow.height - height) / 2
                            width: keyRow.altWidth
                            height: altText.height + 10

                            Text {
                                id: altText
                                objectName: "altText"
                                y: 10
                                width: parent.width
                                // As the key name: one line of the sans family.
                                height: Math.ceil(altLine.height)
                                text: v.altText
                                color: Q.Palette.dim
                                font.family: Q.Palette.sans
                                font.pixelSize: 12
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1

                                FontMetrics {
                                    id: altLine
                                    font: altText.font
                                }
                            }
                        }
                    }
                }

                Row {
                    objectName: "cardsRow"
                    spacing: 12

                    ValueCard {
                        id: bpmCard
                        objectName: "bpmCard"
                        anchors.verticalCenter: parent.verticalCenter
                        width: (body.width - 12) / 2
                        height: implicitHeight
                        title: "BPM"

                        Text {
                            id: tempoText
                            objectName: "tempo"
                            width: Math.min(Math.ceil(tempoMetrics.advanceWidth), parent.width)
                            text: v.bpmValue
                            // A tempo still settling looks dimmer than a stable one.
                            color: v.bpmStable || v.bpmValue === root.dash ? "white" : Qt.rgba(0.7, 0.7, 0.7, 1)
                            font.family: Q.Palette.mono
                            font.pixelSize: 30
                            font.bold: true
                            // Scaled down to fit, it keeps the full size's
                            // box; centred in it, as the key is in its row.
                            fontSizeMode: Text.HorizontalFit
                            verticalAlignment: Text.AlignVCenter
                            minimumPixelSize: 18
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1

                            TextMetrics {
                                id: tempoMetrics
                                font: tempoText.font
                                text: tempoText.text
                            }
                        }
                        Row {
                            spacing: 6

                            SmallButton {
                                objectName: "halfButton"
                                anchors.verticalCenter: parent.verticalCenter
                                label: "½×"
                                action: () => root.m.tempoMul = root.m.tempoMul * 0.5
                            }
                            SmallButton {
                                objectName: "doubleButton"
                                anchors.verticalCenter: parent.verticalCenter
                                label: "2×"
                                action: () => root.m.tempoMul = root.m.tempoMul * 2
                            }
                        }
                    }

                    ValueCard {
                        id: tuneCard
                        objectName: "tuneCard"
                        anchors.verticalCenter: parent.verticalCenter
                        width: (body.width - 12) / 2
                        height: implicitHeight
                        title: "TUNING"

                        Row {
                            id: freqRow
                            objectName: "freqRow"

                            readonly property bool hasHz: v.tuneHz !== ""
                            // Both texts scale together when the pair is too wide.
                            readonly property real natural: Math.ceil(aMetrics.advanceWidth) + Math.ceil(hzMetrics.advanceWidth)
                            readonly property real fit: natural > parent.width ? parent.width / natural : 1

                            TextMetrics {
                                id: aMetrics
                                font: aLabel.font
                                text: aLabel.text
                            }
                            TextMetrics {
                                id: hzMetrics
                                font: hzText.font
                                text: hzText.text
                            }

                            Text {
                                id: aLabel
                                objectName: "aLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.ceil(aMetrics.advanceWidth) * freqRow.fit
                                text: qsTr("A=")
                                color: "white"
                                font.family: Q.Palette.mono
                                font.pixelSize: 30
                                font.bold: true
                                // Like the tempo: a smaller size stays centred.
                                fontSizeMode: Text.HorizontalFit
                                verticalAlignment: Text.AlignVCenter
                                minimumPixelSize: 18
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                            }
                            Text {
                                id: hzText
                                objectName: "tuneHz"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.ceil(hzMetrics.advanceWidth) * freqRow.fit
                                text: freqRow.hasHz ? v.tuneHz : root.dash
                                color: freqRow.hasHz ? Q.Palette.teal : "white"
                                font: aLabel.font
                                fontSizeMode: Text.HorizontalFit
                                verticalAlignment: Text.AlignVCenter
                                minimumPixelSize: 18
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                            }
                        }
                        Column {
                            objectName: "tuneDetail"
                            width: parent.width
                            spacing: 2

                            Text {
                                id: centsText
                                objectName: "centsText"
                                // A line's room also while empty (the stack
                                // skips an item of no size): the first tuning
                                // must not make the card taller.
                                width: parent.width
                                height: Math.max(implicitHeight, Math.ceil(centsLine.height))
                                text: v.tuneCentsText
                                color: Q.Palette.dim
                                font.family: Q.Palette.sans
                                font.pixelSize: 13
                                wrapMode: Text.Wrap

                                FontMetrics {
                                    id: centsLine
                                    font: centsText.font
                                }
                            }
                            // The line's room is kept while it is hidden, so
                            // that the first key does not make the card, and
                            // with it the window, taller.
                            Item {
                                objectName: "comparisonSpace"
                                width: parent.width
                                height: subText.height

                                Text {
                                    id: subText
                                    objectName: "comparison"
                                    // Comparison lines and "in tune with A=440" only.
                                    visible: v.tuneSub.indexOf("=") >= 0
                                    width: Math.min(Math.ceil(subMetrics.advanceWidth), parent.width)
                                    // One line of the sans family, with or without
                                    // a ♯ or ♭ in it; a smaller size stays centred.
                                    height: Math.ceil(subLine.height)
                                    text: v.tuneSub
                                    color: Q.Palette.faint
                                    font.family: Q.Palette.sans
                                    font.pixelSize: 10
                                    fontSizeMode: Text.HorizontalFit
                                    verticalAlignment: Text.AlignVCenter
                                    minimumPixelSize: 7
                                    elide: Text.ElideRight
                                    wrapMode: Text.NoWrap
                                    maximumLineCount: 1

                                    TextMetrics {
                                        id: subMetrics
                                        font: subText.font
                                        text: subText.text
                                    }
                                    FontMetrics {
                                        id: subLine
                                        font: subText.font
                                    }
                                }
                            }
                        }
                    }
                }

                BarsView {
                    objectName: "bars"
                    width: parent.width
                    values: v.chroma
                    inKey: v.scale
                }

                // The hint's room is kept while it is hidden: the window keeps
                // one height, and nothing above the hint moves when it comes.
                Item {
                    objectName: "hintSpace"
                    width: parent.width
                    height: hint.implicitHeight

                    Text {
                        id: hint
                        objectName: "hint"
                        visible: v.showPermissionHint
                        width: parent.width
                        // Capture starts again by itself once the server is
                        // back, so the hint asks for no restart.
                        text: qsTr("Not hearing anything? Make sure something is playing. If it still waits, check that the sound server (PipeWire or PulseAudio) is running and that the music plays through the default output device; Quelvo starts listening again by itself.")
                        color: "orange"
                        font.family: Q.Palette.sans
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    Menu {
        id: menu
        objectName: "contextMenu"

        // The check items' boxes: the toolkit fills them with the menu's own
        // background colour, so an unchecked box would not show at all.
        readonly property color checkBoxFill: "#3c3c41"

        MenuItem {
            objectName: "resetItem"
            text: qsTr("Reset analysis")
            onTriggered: root.m.reset()
        }
        MenuItem {
            objectName: "onTopItem"
            palette.base: menu.checkBoxFill
            text: qsTr("Keep on top")
            checkable: true
            // Wayland leaves stacking to the desktop: no check mark that lies.
            checked: v.onTop && Desktop.windowsCanStayOnTop
            enabled: Desktop.windowsCanStayOnTop
            ToolTip.visible: hovered && !enabled
            ToolTip.text: Desktop.whyNotOnTop
            // The click has already flipped the check: hand the new value to
            // the model and follow the model again.
            onTriggered: {
                root.m.onTop = checked;
                checked = Qt.binding(() => v.onTop && Desktop.windowsCanStayOnTop);
            }
        }
        MenuItem {
            objectName: "preciseAnalysisItem"
            palette.base: menu.checkBoxFill
            text: qsTr("Precise analysis")
            checkable: true
            checked: v.preciseAnalysis
            onTriggered: {
                root.m.preciseAnalysis = checked;
                checked = Qt.binding(() => v.preciseAnalysis);
            }
        }
    }
}
