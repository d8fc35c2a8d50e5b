pragma Singleton
import QtQuick

// The ten colours of the interface, all meant for a near-black background,
// and its type.
QtObject {
    readonly property color bg: Qt.rgba(0.067, 0.071, 0.086, 1)
    readonly property color card: Qt.rgba(0.094, 0.098, 0.118, 1)
    readonly property color stroke: Qt.rgba(1, 1, 1, 0.08)
    readonly property color dim: Qt.rgba(0.58, 0.58, 0.58, 1)
    readonly property color faint: Qt.rgba(0.42, 0.42, 0.42, 1)
    readonly property color purple: Qt.rgba(0.6, 0.56, 1.0, 1)
    readonly property color purpleBg: Qt.rgba(0.17, 0.16, 0.29, 1)
    readonly property color barTop: Qt.rgba(0.56, 0.51, 0.98, 1)
    readonly property color barBottom: Qt.rgba(0.34, 0.30, 0.68, 1)
    readonly property color teal: Qt.rgba(0.37, 0.86, 0.75, 1)

    // Named families, so the window looks the same whatever fonts a machine
    // prefers. Inter (fonts-inter) has real medium and bold faces; JetBrains
    // Mono (fonts-jetbrains-mono) keeps digits from jumping and has a medium
    // face too.
    readonly property string sans: "Inter"
    readonly property string mono: "JetBrains Mono"
    // Inter has no ♯ or ♭. Qt would take DejaVu Sans's, which are
    // thin at every weight; this family has both at each of its weights.
    // Installed as the sans family's substitute (ui/palette_facts.h).
    readonly property string signs: mono
}
