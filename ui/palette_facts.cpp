/*
 * Evaluates a small QML object that copies four Palette values into its own properties, then moves
 * them into a plain struct. The result is kept for the process, so the engine is needed only
 * during the first call.
 */
#include "ui/palette_facts.h"

#include "ui/log.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace quelvo {

namespace {

PaletteFacts readAndInstall() {
    QQmlEngine engine;
    // Qt 6.4 places the module at qrc:/Quelvo, outside the default import paths.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent reader(&engine);
    reader.setData(
        "import QtQuick\n"
        "import Quelvo as Q\n"
        "QtObject {\n"
        "    readonly property string sans: Q.Palette.sans\n"
        "    readonly property string signs: Q.Palette.signs\n"
        "    readonly property color bg: Q.Palette.bg\n"
        "    readonly property color purple: Q.Palette.purple\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/Quelvo/palette_facts.qml")));
    // Declared after the engine, so the object is destroyed before it.
    const std::unique_ptr<QObject> palette(reader.create());
    if (!palette) {
        qCWarning(lcUi, "cannot read the type families: %s", qUtf8Printable(reader.errorString()));
        return {};
    }
    // Strings and colours are copied out by value, so nothing refers to the engine after the
    // return.
    PaletteFacts faces{palette->property("sans").toString(), palette->property("signs").toString(),
                       palette->property("bg").value<QColor>(), palette->property("purple").value<QColor>()};
    // Skips a substitution that would be empty or map a family to itself.
    if (!faces.sans.isEmpty() && !faces.signs.isEmpty() && faces.sans != faces.signs) {
        QFont::insertSubstitution(faces.sans, faces.signs);
    }
    return faces;
}

}  // namespace

const PaletteFacts& paletteFacts() {
    // A failed read is kept too: later calls return the same empty values without trying again.
    static const PaletteFacts faces = readAndInstall();
    return faces;
}

}  // namespace quelvo
