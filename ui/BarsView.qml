import QtQuick
import QtQuick.Controls.Fusion
import Quelvo as Q  // qualified: QtQuick has a Palette type of its own

// Twelve chroma bars, C to B, standing on the bottom edge; bars outside a
// known scale are dimmed.
Item {
    id: bars

    // Heights as fractions of the view's height, index = pitch class.
    property var values: []
    // Pitch classes of the current scale; empty when no key is known.
    property var inKey: []

    implicitHeight: 64
    height: 64
    readonly property real slotWidth: (width - 7 * 11) / 12
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    // What the bars show, committed once per update, and whether that
    // update animates: only one whose values differ from the last ones.
    property var shownValues: []
    property var shownKey: []
    property bool animated: false
    property bool ready: false

    // The model writes values and scale one after the other; committing on
    // the next turn shows both as one update, whatever their order.
    onValuesChanged: if (ready) Qt.callLater(commit)
    onInKeyChanged: if (ready) Qt.callLater(commit)
    Component.onCompleted: {
        commit();
        ready = true;
    }

    function listOf(list, count) {
        const out = [];
        const n = count === undefined ? (list ? list.length : 0) : count;
        for (let i = 0; i < n; ++i) {
            out.push(list && i < list.length ? list[i] : 0);
        }
        return out;
    }
    function same(a, b) {
        if (a.length !== b.length)
            return false;
        for (let i = 0; i < a.length; ++i) {
            if (a[i] !== b[i] && !(Number.isNaN(a[i]) && Number.isNaN(b[i])))
                return false;
        }
        return true;
    }
    // Whether any bar would be drawn differently. Moves within a device pixel
    // would run the animation for 0.25 s and change no pixel; they are kept
    // until they add up.
    function visiblyMoved(a, b) {
        if (a.length !== b.length)
            return true;
        for (let i = 0; i < a.length; ++i) {
            if (snapped(barHeight(a[i])) !== snapped(barHeight(b[i])))
                return true;
        }
        return false;
    }
    // A height in whole device pixels, as the bars are drawn.
    function snapped(h) {
        return Math.round(h * pixelRatio) / pixelRatio;
    }
    function commit() {
        // A missing entry shows as a stub; entries after the twelfth are ignored.
        const v = listOf(values, 12);
        const k = listOf(inKey);
        const moved = visiblyMoved(v, shownValues);
        animated = ready && moved;
        if (moved)
            shownValues = v;
        if (!same(k, shownKey))
            shownKey = k;
    }
    // Never an empty slot: zero, negative and NaN give a 4-point stub.
    function barHeight(value) {
        const h = height * value;
        return h > 4 ? h : 4;
    }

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

            // The bar's animated geometry and opacity; the rectangle below
            // draws it.
            Item {
                id: bar
                objectName: "bar" + slot.index
                anchors.bottom: parent.bottom
                width: parent.width
                height: bars.barHeight(bars.shownValues[slot.index])
                opacity: bars.shownKey.length === 0 || bars.shownKey.indexOf(slot.index) >= 0 ? 1 : 0.38

                Behavior on height {
                    enabled: bars.animated
                    NumberAnimation { duration: 250; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                }
                Behavior on opacity {
                    enabled: bars.animated
                    NumberAnimation { duration: 250; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                }
            }
            // Snapped to whole device pixels, so that the frames of an
            // animation that would not change a pixel draw nothing.
            Rectangle {
                height: bars.snapped(bar.height)
                y: slot.height - height
                width: bar.width
                opacity: bar.opacity
                radius: 4
                gradient: Gradient {
                    GradientStop { position: 0; color: Q.Palette.barTop }
                    GradientStop { position: 1; color: Q.Palette.barBottom }
                }
            }

            HoverHandler {
                id: hover
            }
            ToolTip {
                objectName: "tip" + slot.index
                visible: hover.hovered
                delay: 600
                text: slot.noteName
            }
        }
    }
}
