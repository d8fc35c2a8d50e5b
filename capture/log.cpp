#include "capture/log.h"

namespace quelvo {

Q_LOGGING_CATEGORY(lcCapture, "quelvo.capture")

}  // namespace quelvo
