/*
 * Exercises the threading helpers: tasks posted to a serial queue, tasks handed from such a queue
 * to the main thread, a timer tied to a QObject, and a handover of the newest value from a writer
 * to a reader. The queue tests share plain vectors between threads without a lock and rely on sync
 * or the queue's destruction to order the accesses. Deliveries to the main thread arrive only
 * while the test waits and lets events run, so a QCoreApplication must exist before these tests
 * start.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <pthread.h>

#include <array>
#include <atomic>

#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "threads/latest.h"
#include "threads/main_thread.h"
#include "threads/serial_queue.h"
#include "tests/support/qt_wait.h"

namespace quelvo {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
    // Linux limits thread names to 16 bytes with the terminator, and "quelvo.analysis" with its 15
    // characters just fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(SerialQueue, RunsTasksInSubmissionOrderOnOneNamedThreadAndSyncWaitsForThem) {
    SerialQueue queue("quelvo.analysis");
    // Touched only by the queue's tasks.
    std::vector<int> order;
    std::vector<std::thread::id> threads;

    // The first task is slow, so a sync that did not wait would see too little.
    queue.async([&] {
        std::this_thread::sleep_for(50ms);
        order.push_back(0);
        threads.push_back(std::this_thread::get_id());
    });
    // The counter is captured by value, because it has moved on by the time a task runs.
    for (int i = 1; i < 1000; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });

    std::vector<int> seen;
    std::vector<std::thread::id> seenThreads;
    std::string name;
    // The copies are made on the queue's thread, after the tasks before them; once sync returns,
    // this thread can read them without a lock.
    queue.sync([&] {
        seen = order;
        seenThreads = threads;
        name = currentThreadName();
    });

    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    // Without this count, an empty list would let the loop below pass without checking anything.
    ASSERT_EQ(seenThreads.size(), 1000u);
    for (const std::thread::id& t : seenThreads) {
        ASSERT_EQ(t, seenThreads.front());
        ASSERT_NE(t, std::this_thread::get_id());
    }
    EXPECT_EQ(name, "quelvo.analysis");
}

TEST(SerialQueue, DestructionRunsTheTasksAlreadySubmitted) {
    std::vector<int> ran;  // read only after the queue's thread has ended
    {
        SerialQueue queue("quelvo.drain");
        queue.async([&] {
            // The pause keeps the second task waiting while the destructor begins; dropping
            // waiting tasks would then leave only 1.
            std::this_thread::sleep_for(30ms);
            ran.push_back(1);
        });
        queue.async([&] { ran.push_back(2); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(SerialQueue, RunOnMainDeliversTasksToTheMainThreadInOrder) {
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::vector<int> got;  // main thread only
    bool allOnMain = true;

    SerialQueue queue("quelvo.sender");
    queue.async([&] {
        for (int i = 0; i < 100; ++i)
            runOnMain([&, i] {
                got.push_back(i);
                allOnMain = allOnMain && QThread::currentThread() == mainThread;
            });
    });

    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 100; }, 5s));
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(allOnMain);
}

TEST(RepeatingTimer, TicksOnTheOwnersThreadUntilTheOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    int ticks = 0;
    bool allOnMain = true;
    startRepeatingTimer(owner.get(), 10ms, [&] {
        ++ticks;
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    ASSERT_TRUE(test::waitUntil([&] { return ticks >= 3; }, 5s));
    EXPECT_TRUE(allOnMain);

    owner.reset();
    const int atEnd = ticks;
    // Six periods of 10 ms, enough for a surviving timer to show itself.
    test::processEventsFor(60ms);
    EXPECT_EQ(ticks, atEnd);
}

// A value whose parts must agree: a read mixing two publishes shows.
struct Stamped {
    std::int64_t n = 0;
    // With n this makes 32 numbers of 8 bytes, 256 bytes in all, too many for one machine store,
    // so an unguarded copy could be caught halfway.
    std::array<std::int64_t, 31> copies{};
    bool whole() const {
        for (std::int64_t c : copies)
            if (c != n) return false;
        return true;
    }
};

Stamped stamped(std::int64_t n) {
    Stamped s;
    s.n = n;
    s.copies.fill(n);
    return s;
}

TEST(Latest, TheReaderGetsTheInitialValueThenTheNewestAndKeepsItUntilAnotherComes) {
    Latest<Stamped> latest(stamped(7));
    EXPECT_EQ(latest.newest().n, 7);
    EXPECT_EQ(latest.newest().n, 7);
    latest.publish(stamped(1));
    latest.publish(stamped(2));
    EXPECT_EQ(latest.newest().n, 2);  // 1 was never looked at: skipped
    EXPECT_EQ(latest.newest().n, 2);
    latest.publish(stamped(3));
    EXPECT_EQ(latest.newest().n, 3);
}

TEST(Latest, AReaderOnAnotherThreadSeesOnlyWholeValuesInOrderAndTheLastOneAtTheEnd) {
    constexpr std::int64_t LAST = 200000;
    // The reader may look before the first publish; it then gets n = 0 with zero copies, which
    // counts as whole and not as a step backwards.
    Latest<Stamped> latest;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (std::int64_t n = 1; n <= LAST; ++n) latest.publish(stamped(n));
        written = true;
    });

    std::int64_t seen = 0;
    std::int64_t torn = 0;
    std::int64_t backwards = 0;
    std::int64_t looks = 0;
    for (;;) {
        // The flag is read before the value: if it is set here, every publish came earlier and
        // this look must return LAST. Read afterwards, it could turn true just after an older
        // value was fetched.
        const bool done = written.load();
        const Stamped& s = latest.newest();
        ++looks;
        torn += s.whole() ? 0 : 1;
        backwards += s.n < seen ? 1 : 0;
        seen = s.n;
        if (done) break;
    }
    writer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(seen, LAST);
    // More than one look means that the first one came before the writer was done.
    EXPECT_GT(looks, 1);
}

}  // namespace
}  // namespace quelvo
