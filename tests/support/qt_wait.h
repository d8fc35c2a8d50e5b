#pragma once

#include <chrono>
#include <functional>

namespace quelvo::test {

// Runs the calling thread's Qt event loop until `done()` holds or `timeout`
// has passed; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop for `duration`, e.g. to let late events arrive.
void processEventsFor(std::chrono::milliseconds duration);

// Runs the events that are pending now, without waiting for more: for
// runCommand's `whileWaiting` (tests/support/command.h).
void processPendingEvents();

}  // namespace quelvo::test
