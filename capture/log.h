// Where capture reports what went wrong: the logging category
// "quelvo.capture" (warnings are on by default; QT_LOGGING_RULES tunes it).
#pragma once

#include <QLoggingCategory>

namespace quelvo {

Q_DECLARE_LOGGING_CATEGORY(lcCapture)

}  // namespace quelvo
