#include "capture/ca_error.h"

namespace quelvo {

std::string CAError::description() const
{
    return what + " failed (" + std::to_string(status) + ")";
}

}  // namespace quelvo
