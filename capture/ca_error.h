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

    // Status codes of our own, for failures the server gives no code for.
    static constexpr std::int32_t NO_EVENT_LOOP = -1;
    static constexpr std::int32_t NO_DEFAULT_SINK = -2;
    static constexpr std::int32_t NO_MONITOR = -3;

    // "<what> failed (<status>)", status in signed decimal.
    std::string description() const;
    // What the status means: the sound server's own text for its codes.
    std::string reason() const;
};

}  // namespace quelvo
