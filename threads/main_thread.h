// Services of the main thread (the application object's thread), where every
// model field and every view lives.
#pragma once

#include <chrono>
#include <functional>

class QObject;
class QTimer;

namespace quelvo {

// Submits a task to the main thread (the application object's thread) without
// waiting. Safe from any thread; does nothing when no application object exists.
void runOnMain(std::function<void()> task);

// Calls `tick` on `owner`'s thread every `interval` until `owner` is destroyed.
// The returned timer belongs to `owner`.
QTimer* startRepeatingTimer(QObject* owner, std::chrono::milliseconds interval, std::function<void()> tick);

}  // namespace quelvo
