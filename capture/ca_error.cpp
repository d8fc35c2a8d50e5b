/*
 * Words a failed capture step for display, with the sign of the status choosing between this
 * program's own texts and PulseAudio's.
 */
#include "capture/ca_error.h"

#include <pulse/error.h>

namespace quelvo {

std::string CAError::description() const { return what + " failed (" + std::to_string(status) + ")"; }

std::string CAError::reason() const {
    switch (status) {
    case NO_EVENT_LOOP: return "the sound server's event loop could not be started";
    case NO_DEFAULT_SINK: return "the sound server has no default output device";
    case NO_MONITOR: return "the default output device has no monitor source";
    default: break;
    }
    // Zero and unlisted negative codes skip the library lookup and end as "unknown status".
    if (status > 0) {
        if (const char* text = pa_strerror(status)) return text;
    }
    return "unknown status";
}

}  // namespace quelvo
