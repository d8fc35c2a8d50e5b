// The chroma bars: heights, dimming outside the scale, when changes animate,
// and the note name on hover.
#include "tests/support/qt_wait.h"
#include "tests/ui/view_harness.h"

#include "ui/bars_item.h"
#include "tests/support/show.h"

#include <QTest>

#include <malloc.h>

#include <cmath>
#include <limits>

namespace quelvo::test {
namespace {

using namespace std::chrono_literals;

// Animation time of the bars that moves only when a test moves it.
class ManualAnimationClock {
public:
    explicit ManualAnimationClock(ViewHarness& h) : bars_(qobject_cast<BarsItem*>(h.item("bars"))) {
        EXPECT_NE(bars_, nullptr) << "the bars are not a BarsItem";
        if (bars_) {
            bars_->setClock([this] { return now_; });
        }
    }
    void advanceBy(qint64 ms) {
        now_ += ms;
        if (bars_) {
            bars_->step();
        }
    }

private:
    BarsItem* bars_;
    qint64 now_ = 0;
};

const QList<int> C_MAJOR = {0, 2, 4, 5, 7, 9, 11};
const QList<int> F_SHARP_MINOR = {6, 8, 9, 11, 1, 2, 4};

class BarsViewTest : public ::testing::Test {
protected:
    QQuickItem* bar(int i) const { return h.item(QStringLiteral("bar%1").arg(i)); }
    // One update of the model, then the view's deferred commit.
    void update(const QList<double>& values, const QList<int>& scale) {
        test::show(h.m, [&](Display& d) { d.chroma = values; });
        test::show(h.m, [&](Display& d) { d.scale = scale; });
        h.settle();
    }
    void finishAnimations() { clock.advanceBy(1000); }

    ViewHarness h;
    ManualAnimationClock clock{h};
};

TEST_F(BarsViewTest, HeightIsTheValueTimesTheSlotWithA4PointFloor) {
    struct Case {
        double value;
        double height;
    };
    const Case cases[] = {
        {0.0, 4},   {0.05, 4},  // 3.2 is raised to 4
        {0.1, 6.4}, {0.5, 32}, {0.75, 48}, {1.0, 64}, {-0.5, 4}, {std::numeric_limits<double>::quiet_NaN(), 4},
    };
    // Bar i shows case i; the others keep values of their own.
    QList<double> values(12, 0.25);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        values[i] = cases[i].value;
    }
    update(values, {});
    finishAnimations();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_DOUBLE_EQ(bar(i)->height(), cases[i].height) << "value " << cases[i].value;
        EXPECT_DOUBLE_EQ(bar(i)->width(), (292.0 - 77.0) / 12.0);
    }
    EXPECT_DOUBLE_EQ(bar(11)->height(), 16);
}

TEST_F(BarsViewTest, BarsOutsideAKnownScaleAreDimmed) {
    struct Case {
        const char* name;
        QList<int> scale;
        QList<int> dimmed;
    };
    const Case cases[] = {
        {"no key", {}, {}},
        {"C major", C_MAJOR, {1, 3, 6, 8, 10}},
        {"F# minor", F_SHARP_MINOR, {0, 3, 5, 7, 10}},
        {"no key again", {}, {}},
    };
    QList<double> values(12, 0.5);
    for (const Case& c : cases) {
        values[0] += 0.01;  // a new list each time, as the model's updates bring
        update(values, c.scale);
        finishAnimations();
        for (int i = 0; i < 12; ++i) {
            EXPECT_DOUBLE_EQ(bar(i)->opacity(), c.dimmed.contains(i) ? 0.38 : 1.0) << c.name << ", bar " << i;
        }
    }
}

TEST_F(BarsViewTest, ANewValuesListAnimatesWithEaseOut) {
    update(QList<double>(12, 1.0), C_MAJOR);
    // Nothing has moved yet: heights and dimming start together.
    EXPECT_DOUBLE_EQ(bar(0)->height(), 4);
    EXPECT_DOUBLE_EQ(bar(1)->opacity(), 1.0);

    clock.advanceBy(125);
    const double half = bar(0)->height();
    EXPECT_GT(half, 4 + 60 * 0.5) << "an ease-out covers more than half the way in half the time";
    EXPECT_LT(half, 64);
    EXPECT_GT(bar(1)->opacity(), 0.38);
    EXPECT_LT(bar(1)->opacity(), 1.0);

    clock.advanceBy(125);
    EXPECT_DOUBLE_EQ(bar(0)->height(), 64);
    EXPECT_DOUBLE_EQ(bar(1)->opacity(), 0.38);
}

// At two device pixels per point a bar 64 points tall has 128 pixel rows:
// a value moving by less than half a row's worth draws the same bars, so it
// starts no animation; moves that add up to a row do.
TEST_F(BarsViewTest, MovesWithinADevicePixelWaitUntilTheyAddUp) {
    const double row = 1.0 / 128;  // one device pixel of the full height
    QList<double> values(12, 0.5);
    update(values, {});
    finishAnimations();
    ASSERT_DOUBLE_EQ(bar(0)->height(), 32);

    values[0] = 0.5 + 0.3 * row;  // rounds to the same row
    update(values, {});
    finishAnimations();
    EXPECT_DOUBLE_EQ(bar(0)->height(), 32) << "nothing to draw, nothing committed";

    values[0] = 0.5 + 0.9 * row;  // now a row higher
    update(values, {});
    finishAnimations();
    EXPECT_DOUBLE_EQ(bar(0)->height(), 64 * values[0]);
}

TEST_F(BarsViewTest, ScaleWrittenBeforeValuesFadesWithThem) {
    test::show(h.m, [&](Display& d) { d.scale = F_SHARP_MINOR; });
    test::show(h.m, [&](Display& d) { d.chroma = QList<double>(12, 0.5); });
    h.settle();
    EXPECT_DOUBLE_EQ(bar(0)->opacity(), 1.0);
    clock.advanceBy(125);
    EXPECT_GT(bar(0)->opacity(), 0.38);
    EXPECT_LT(bar(0)->opacity(), 1.0);
    finishAnimations();
    EXPECT_DOUBLE_EQ(bar(0)->opacity(), 0.38);
}

TEST_F(BarsViewTest, AScaleChangeAloneIsShownAtOnce) {
    const QList<double> values(12, 0.5);
    update(values, C_MAJOR);
    finishAnimations();

    // The same values again, as a new but equal list: no animation.
    update(values, F_SHARP_MINOR);
    EXPECT_DOUBLE_EQ(bar(0)->opacity(), 0.38);
    EXPECT_DOUBLE_EQ(bar(1)->opacity(), 1.0);

    test::show(h.m, [&](Display& d) { d.scale = {}; });
    h.settle();
    for (int i = 0; i < 12; ++i) {
        EXPECT_DOUBLE_EQ(bar(i)->opacity(), 1.0) << "bar " << i;
        EXPECT_DOUBLE_EQ(bar(i)->height(), 32) << "bar " << i;
    }
}

TEST_F(BarsViewTest, AScaleChangeDuringAnimationLeavesHeightsMoving) {
    update(QList<double>(12, 1.0), {});
    clock.advanceBy(100);
    const double moving = bar(0)->height();
    ASSERT_LT(moving, 64);

    test::show(h.m, [&](Display& d) { d.scale = C_MAJOR; });
    h.settle();
    EXPECT_DOUBLE_EQ(bar(0)->height(), moving);
    finishAnimations();
    EXPECT_DOUBLE_EQ(bar(0)->height(), 64);
}

TEST(BarsViewHover, SlotShowsItsNoteName) {
    ViewHarness h;
    h.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));

    struct Case {
        int slot;
        const char* name;
    };
    for (const Case& c : {Case{6, "F\u266F"}, Case{10, "B\u266D"}, Case{0, "C"}}) {
        QQuickItem* slot = h.item(QStringLiteral("barSlot%1").arg(c.slot));
        auto* tip = slot->findChild<QObject*>(QStringLiteral("tip%1").arg(c.slot));
        ASSERT_NE(tip, nullptr);
        QTest::mouseMove(&h.view, h.rect(slot).center().toPoint());
        EXPECT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); })) << "no tooltip over slot " << c.slot;
        EXPECT_EQ(tip->property("text").toString(), QString::fromUtf8(c.name));
    }
    // Away from the bars, no tooltip stays open.
    QTest::mouseMove(&h.view, QPoint(5, 5));
    auto* last = h.item("barSlot0")->findChild<QObject*>(QStringLiteral("tip0"));
    EXPECT_TRUE(waitUntil([&] { return !last->property("visible").toBool(); }));
}

// In a shown window the bars ask for a frame only when a pixel would change:
// a move of two device pixels is drawn in a few frames, not in one for every
// step of its 0.25 s, and a move within a pixel draws nothing.
TEST(BarsViewFrames, OnlyMovesThatChangePixelsAreDrawn) {
    ViewHarness h;
    h.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));
    auto* bars = qobject_cast<BarsItem*>(h.item("bars"));
    ASSERT_NE(bars, nullptr);
    int frames = 0;
    QObject::connect(&h.view, &QQuickWindow::afterRendering, &h.view, [&frames] { ++frames; });
    const auto moveAndCount = [&](double first) {
        QList<double> values(12, 0.5);
        values[0] = first;
        test::show(h.m, [&](Display& d) { d.chroma = values; });
        h.settle();
        // The animation's 0.25 s and its last frame.
        EXPECT_TRUE(waitUntil([&] { return bars->settled(); }, 2s)) << "the bars did not come to rest";
        const int counted = frames;
        frames = 0;
        return counted;
    };
    moveAndCount(0.5);

    const double row = 1.0 / 128;  // one device pixel of the full height
    struct Case {
        const char* what;
        double value;
        int least;
        int most;
    };
    const Case cases[] = {
        {"two rows up", 0.5 + 2 * row, 1, 4},
        {"within the same row", 0.5 + 2.2 * row, 0, 0},
        {"back down two rows", 0.5, 1, 4},
    };
    for (const Case& c : cases) {
        const int counted = moveAndCount(c.value);
        EXPECT_GE(counted, c.least) << c.what;
        EXPECT_LE(counted, c.most) << c.what;
    }
}

// A pointer resting on the bars while they move is sent a hover event with
// every frame. That must not cost memory per frame: a user may leave the
// pointer there for hours.
TEST(BarsViewHover, APointerRestingOnMovingBarsKeepsNoMemory) {
    ViewHarness h;
    h.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));
    int frames = 0;
    QObject::connect(&h.view, &QQuickWindow::afterRendering, &h.view, [&frames] { ++frames; });
    QTest::mouseMove(&h.view, h.rect(h.item("barSlot3")).center().toPoint());
    const auto move = [&](int times) {
        for (int i = 0; i < times; ++i) {
            QList<double> values(12, 0.2);
            values[i % 12] = 0.9;
            test::show(h.m, [&](Display& d) { d.chroma = values; });
            h.settle();
            QTest::qWait(25);
        }
    };
    move(60);  // caches warm up
    const std::size_t before = mallinfo2().uordblks;
    frames = 0;
    move(200);
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_GT(frames, 150) << "the bars did not move under the pointer";
    EXPECT_LT(after, before + 16 * 1024) << frames << " frames";
}

}  // namespace
}  // namespace quelvo::test
