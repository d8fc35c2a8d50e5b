#include "tests/support/qt_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace quelvo::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // Wakes the blocking wait below regularly, so the deadline is seen even
    // when no other event comes.
    QTimer tick;
    tick.start(std::chrono::milliseconds(10));
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void processEventsFor(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

void processPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace quelvo::test
