/*
 * Checks the two texts a CAError gives: description(), made of the step and the number, and
 * reason(), which explains the status.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "capture/ca_error.h"

#include <pulse/def.h>

namespace quelvo {
namespace {

TEST(CAError, DescriptionNamesTheStepAndTheSignedStatus) {
    const struct {
        CAError error;
        const char* text;
    } cases[] = {
        {{"Starting audio capture", -50}, "Starting audio capture failed (-50)"},
        {{"Creating the system audio tap", 6}, "Creating the system audio tap failed (6)"},
        {{"Finding the output device", std::numeric_limits<std::int32_t>::min()},
         "Finding the output device failed (-2147483648)"},
    };
    // The lowest 32-bit value would come out wrong if the status lost its sign or its width on the
    // way into the text.
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
}

TEST(CAError, ReasonGivesTheServersTextOrOurs) {
    const struct {
        std::int32_t status;
        const char* reason;
    } cases[] = {
        {PA_ERR_CONNECTIONREFUSED, "Connection refused"},
        {PA_ERR_TIMEOUT, "Timeout"},
        {CAError::NO_DEFAULT_SINK, "the sound server has no default output device"},
        {CAError::NO_MONITOR, "the default output device has no monitor source"},
        {CAError::NO_EVENT_LOOP, "the sound server's event loop could not be started"},
        {-99, "unknown status"},
    };
    // The step stays the same, so only the status can change the answer; -99 gets the fallback
    // text. The outer parentheses keep the macro from splitting its argument at the comma inside
    // the braces.
    for (const auto& c : cases) EXPECT_EQ((CAError{"Step", c.status}.reason()), c.reason) << c.status;
}

}  // namespace
}  // namespace quelvo
