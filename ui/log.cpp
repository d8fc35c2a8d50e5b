/*
 * Defines the category with debug messages off unless a rule enables them.
 */
#include "ui/log.h"

namespace quelvo {

Q_LOGGING_CATEGORY(lcUi, "quelvo.ui", QtInfoMsg)

}  // namespace quelvo
