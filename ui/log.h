// The log category of the desktop side: QT_LOGGING_RULES="quelvo.ui.debug=true"
// shows its choices (scene graph, tray kind); warnings are on by default.
#pragma once

#include <QLoggingCategory>

namespace quelvo {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

}  // namespace quelvo
