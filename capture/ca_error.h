#pragma once

#include <cstdint>
#include <string>

namespace quelvo {

// The failure of one step of starting capture. `what` names the step in the
// user's words, `status` is the sound server's error code (a negative value of
// our own where the server gave none).
struct CAError {
    std::string what;
    std::int32_t status = 0;

    // "<what> failed (<status>)", status in signed decimal.
    std::string description() const;
};

}  // namespace quelvo
