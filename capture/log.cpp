#include "capture/log.h"

namespace quelvo {

// Debug lines (the capture resting and waking) only when the logging rules ask.
Q_LOGGING_CATEGORY(lcCapture, "quelvo.capture", QtInfoMsg)

}  // namespace quelvo
