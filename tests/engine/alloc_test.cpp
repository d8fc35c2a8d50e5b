// Counts heap allocations made while an analyzer runs in steady state. Lives
// in its own executable because it replaces the global operator new.
#include "engine/analyzer.h"

#include "signals.h"
#include "synth/progressions.h"
#include "synth/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialised, so allocations made by static constructors before main are counted
// correctly too. The tests compare two readings instead of using the total, because gtest and the
// signal builders allocate as well.
std::atomic<long> allocations{0};
}

// The library's default array and nothrow forms call this one, so a single replacement counts them
// too. Direct calls to malloc and the over-aligned forms of new are not counted.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, while operator new has to
    // return a non-null pointer even for size 0.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both forms must end in free because the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quelvo {
namespace {

TEST(AnalyzerAllocations, NoneInSteadyState) {
    const double sr = 48000.0;
    const auto warmUp = testsig::music(14.0, sr);
    // Built before the first reading of the counter, since filling a vector allocates.
    const auto more = testsig::music(20.0, sr, 128.0);
    Analyzer a(sr);
    for (std::size_t pos = 0; pos < warmUp.size(); pos += 512) {
        a.feed(std::span(warmUp).subspan(pos, std::min<std::size_t>(512, warmUp.size() - pos)));
    }
    ASSERT_TRUE(a.bpm().has_value());  // every step, voting included, has run

    const long before = allocations.load();
    // Blocks of 480 do not line up with the 512-sample hop: the first block completes no hop, the
    // second completes one and leaves 448 samples over. Carrying samples from one feed to the next
    // is therefore part of what is counted.
    for (std::size_t pos = 0; pos < more.size(); pos += 480) {
        a.feed(std::span(more).subspan(pos, std::min<std::size_t>(480, more.size() - pos)));
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_TRUE(a.key().has_value());
}

TEST(AnalyzerAllocations, NoneInSteadyStateWithThePreciseKeyAndTempo) {
    const double sr = 44100.0;
    const auto warmUp = testsig::music(14.0, sr);
    const auto more = testsig::music(20.0, sr, 128.0);
    Analyzer a(sr);
    // The methods are chosen before the warm-up, so whatever they allocate when set or first run
    // stays out of the count.
    a.setKeyMethod(KeyMethod::Precise);
    a.setTempoMethod(TempoMethod::Precise);
    for (std::size_t pos = 0; pos < warmUp.size(); pos += 512) {
        a.feed(std::span(warmUp).subspan(pos, std::min<std::size_t>(512, warmUp.size() - pos)));
    }
    ASSERT_TRUE(a.bpm().has_value());
    ASSERT_TRUE(a.key().has_value());

    // Through a silent gap and the restart after it as well.
    const std::vector<float> gap(static_cast<std::size_t>(3.0 * sr), 0.0f);
    const long before = allocations.load();
    // The 3 s gap is longer than the 2.5 s after which returning sound resets the analyzer, so the
    // second pass over the music covers a reset and the build-up of new estimates.
    for (const auto* part : {&more, &gap, &more}) {
        for (std::size_t pos = 0; pos < part->size(); pos += 480) {
            a.feed(std::span(*part).subspan(pos, std::min<std::size_t>(480, part->size() - pos)));
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_TRUE(a.key().has_value());
    EXPECT_TRUE(a.fileKey().has_value());
}

TEST(AnalyzerAllocations, NoneWhenTheChangeDetectorRestartsTheEstimation) {
    const double sr = 44100.0;
    const auto warmUp = testsig::music(14.0, sr);
    const auto more = testsig::music(20.0, sr);
    const auto next = synthWithNoiseLevel(97.0, FS_MINOR, 20.0, sr, 0.0, 0.0);
    Analyzer a(sr);
    a.setKeyMethod(KeyMethod::Precise);
    a.setChangeDetection(true);
    for (std::size_t pos = 0; pos < warmUp.size(); pos += 512) {
        a.feed(std::span(warmUp).subspan(pos, std::min<std::size_t>(512, warmUp.size() - pos)));
    }
    ASSERT_TRUE(a.bpm().has_value());
    const long before = allocations.load();
    // The warm-up and the first part are the same kind of music, and their join must not count as
    // a change. Only the step to F sharp minor at 97 BPM may, hence the single change expected
    // below.
    for (const auto* part : {&more, &next}) {
        for (std::size_t pos = 0; pos < part->size(); pos += 480) {
            a.feed(std::span(*part).subspan(pos, std::min<std::size_t>(480, part->size() - pos)));
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(a.changesHeard(), 1);  // the join of the two pieces
}

TEST(AnalyzerAllocations, NoneInSteadyStateWhileTrackingBeats) {
    const double sr = 48000.0;
    const auto warmUp = testsig::music(14.0, sr);
    const auto more = testsig::music(20.0, sr, 128.0);
    Analyzer a(sr);
    a.setTempoMethod(TempoMethod::Precise);
    a.trackBeats(16);  // full within the run: the oldest beats make room
    for (std::size_t pos = 0; pos < warmUp.size(); pos += 512) {
        a.feed(std::span(warmUp).subspan(pos, std::min<std::size_t>(512, warmUp.size() - pos)));
    }
    ASSERT_FALSE(a.beats().empty());

    const std::vector<float> gap(static_cast<std::size_t>(3.0 * sr), 0.0f);
    const long before = allocations.load();
    // At 128 BPM each 20 s part holds about 42 beats, well over the 16 kept, so dropping old beats
    // is exercised as well.
    for (const auto* part : {&more, &gap, &more}) {
        for (std::size_t pos = 0; pos < part->size(); pos += 480) {
            a.feed(std::span(*part).subspan(pos, std::min<std::size_t>(480, part->size() - pos)));
        }
    }
    // Called before the second reading, so finishing the beats must not allocate either.
    a.finishBeats();
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(a.beats().size(), 16u);
}

}  // namespace
}  // namespace quelvo
