// The pitch-class names of the notation library, offered to QML so the bars'
// tooltips read the one table instead of a copy.
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quelvo {

class NotationNames : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Notation)
    QML_SINGLETON
    Q_PROPERTY(QStringList noteNames READ noteNames CONSTANT)

public:
    using QObject::QObject;
    static QStringList noteNames();
};

}  // namespace quelvo
