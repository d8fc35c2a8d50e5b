// The kinds of the status pill, for C++ and for QML. QML reads enum values
// through a registered object type and wants them in upper case: the Model
// inherits them from here, so QML writes Model.Listening, while the display
// record (model/display.h) names them without needing the Model.
#pragma once

#include <QObject>

namespace quelvo {

class StatusKinds : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    enum class StatusKind { Listening, Analyzing, Waiting, Error };
    Q_ENUM(StatusKind)
};

using StatusKind = StatusKinds::StatusKind;

}  // namespace quelvo
