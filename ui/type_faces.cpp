/*
 * Builds a small QML object that copies two family names out of Palette, reads them back as
 * properties and registers the second as Qt's substitute for the first. The outcome is kept for
 * the whole process, so later calls return it without using their engine.
 */
#include "ui/type_faces.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>

#include <iostream>
#include <memory>

namespace quelvo {

bool installSignFamily(QQmlEngine& engine) {
    // Once: a second attempt would find the same Palette, or fail and log again.
    static int result = -1;
    if (result >= 0) {
        return result == 1;
    }
    // Failure is recorded first, so the early return below makes later calls answer false.
    result = 0;
    QQmlComponent reader(&engine);
    reader.setData("import QtQml\n"
                   "import Quelvo as Q\n"
                   "QtObject {\n"
                   "    readonly property string sans: Q.Palette.sans\n"
                   "    readonly property string signs: Q.Palette.signs\n"
                   "}\n",
                   QUrl(QStringLiteral("qrc:/Quelvo/type_faces.qml")));
    const std::unique_ptr<QObject> palette(reader.create());
    if (!palette) {
        std::cerr << "quelvo: cannot read the type families: " << reader.errorString().toStdString() << std::endl;
        return false;
    }
    const QString sans = palette->property("sans").toString();
    const QString signs = palette->property("signs").toString();
    // Empty or equal names install nothing, yet the call still succeeds.
    if (!sans.isEmpty() && !signs.isEmpty() && sans != signs) {
        QFont::insertSubstitution(sans, signs);
    }
    result = 1;
    return true;
}

}  // namespace quelvo
