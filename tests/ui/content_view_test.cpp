// The window content against the rules that fix its geometry and the colours
// that carry meaning, with a fresh model and with the snapshot's content.
#include "tests/ui/view_harness.h"

#include <QJSValue>

#include <cmath>
#include <limits>

namespace quelvo::test {
namespace {

using Content = ViewHarness::Content;

QString text(QQuickItem* it) { return it ? it->property("text").toString() : QString(); }
QColor colorOf(QQuickItem* it) { return it ? it->property("color").value<QColor>() : QColor(); }
int fittedPixelSize(QQuickItem* it) { return it->property("fontInfo").value<QJSValue>().property("pixelSize").toInt(); }
bool truncated(QQuickItem* it) { return it->property("truncated").toBool(); }

class LayoutTest : public ::testing::TestWithParam<Content> {};

// Sizes and insets are the same whatever the content.
TEST_P(LayoutTest, FixedGeometry) {
    ViewHarness h(GetParam());
    ASSERT_TRUE(h.loaded());

    EXPECT_DOUBLE_EQ(h.root()->width(), 340);
    EXPECT_EQ(h.view.width(), 340);
    EXPECT_EQ(h.view.height(), qRound(h.root()->height()));

    const QRectF header = h.rect("header");
    EXPECT_EQ(header, QRectF(0, 0, 340, 30));
    EXPECT_DOUBLE_EQ(h.rect("title").x(), 70);
    const QRectF pill = h.rect("statusPill");
    EXPECT_DOUBLE_EQ(pill.right(), 340 - 16);
    EXPECT_DOUBLE_EQ(pill.center().y(), 15);
    EXPECT_EQ(h.rect("divider"), QRectF(0, 30, 340, 1));

    const QRectF body = h.rect("body");
    EXPECT_DOUBLE_EQ(body.x(), 24);
    EXPECT_DOUBLE_EQ(body.width(), 292);
    EXPECT_DOUBLE_EQ(body.y(), 31 + 20);
    EXPECT_DOUBLE_EQ(h.root()->height(), body.bottom() + 22);

    const QRectF bpm = h.rect("bpmCard");
    const QRectF tuning = h.rect("tuneCard");
    EXPECT_DOUBLE_EQ(bpm.width(), 140);
    EXPECT_DOUBLE_EQ(tuning.width(), 140);
    EXPECT_DOUBLE_EQ(bpm.x(), 24);
    EXPECT_DOUBLE_EQ(tuning.x(), 24 + 140 + 12);
    EXPECT_GE(bpm.height(), 118);
    EXPECT_GE(tuning.height(), 118);
    // The row centres cards of different heights on one line (to the
    // whole point, as centring anchors keep edges crisp).
    EXPECT_NEAR(bpm.center().y(), tuning.center().y(), 0.5);

    const QRectF bars = h.rect("bars");
    EXPECT_EQ(bars, QRectF(24, bars.y(), 292, 64));
    const double slot = (292.0 - 77.0) / 12.0;
    for (int i = 0; i < 12; ++i) {
        const QRectF r = h.rect(QStringLiteral("barSlot%1").arg(i));
        EXPECT_NEAR(r.x(), 24 + i * (slot + 7), 1e-9) << "slot " << i;
        EXPECT_NEAR(r.width(), slot, 1e-9) << "slot " << i;
        EXPECT_DOUBLE_EQ(r.bottom(), bars.bottom()) << "slot " << i;
    }
    // The last slot ends at the row's right edge: no margin at either end.
    EXPECT_NEAR(h.rect("barSlot11").right(), bars.right(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Content, LayoutTest, ::testing::Values(Content::Fresh, Content::Snapshot),
                         [](const auto& info) { return info.param == Content::Fresh ? "Fresh" : "Snapshot"; });

TEST(ContentView, FreshModelShowsPlaceholders) {
    ViewHarness h;
    ASSERT_TRUE(h.loaded());

    EXPECT_EQ(text(h.item("pillText")), QStringLiteral("Starting\u2026"));
    EXPECT_TRUE(sameColor(colorOf(h.item("pillDot")), colors::faint));
    EXPECT_TRUE(sameColor(colorOf(h.item("pillText")), colors::dim));

    EXPECT_EQ(text(h.item("keyName")), QStringLiteral("\u2014"));
    EXPECT_FALSE(h.item("camelotBadge")->isVisible());
    EXPECT_EQ(text(h.item("altText")), QString());

    // The placeholder is white although the tempo is not stable.
    EXPECT_EQ(text(h.item("tempo")), QStringLiteral("\u2014"));
    EXPECT_TRUE(sameColor(colorOf(h.item("tempo")), colors::white));

    EXPECT_EQ(text(h.item("aLabel")), QStringLiteral("A="));
    EXPECT_TRUE(sameColor(colorOf(h.item("aLabel")), colors::white));
    EXPECT_EQ(text(h.item("tuneHz")), QStringLiteral("\u2014"));
    EXPECT_TRUE(sameColor(colorOf(h.item("tuneHz")), colors::white));
    EXPECT_EQ(text(h.item("centsText")), QString());
    EXPECT_FALSE(h.item("comparison")->isVisible());

    for (int i = 0; i < 12; ++i) {
        QQuickItem* bar = h.item(QStringLiteral("bar%1").arg(i));
        EXPECT_DOUBLE_EQ(bar->height(), 4) << "bar " << i;
        EXPECT_DOUBLE_EQ(bar->opacity(), 1) << "bar " << i;
    }
    EXPECT_FALSE(h.item("hint")->isVisible());
}

TEST(ContentView, SnapshotContent) {
    ViewHarness h(Content::Snapshot);
    ASSERT_TRUE(h.loaded());

    EXPECT_EQ(text(h.item("pillText")), QStringLiteral("Listening"));
    EXPECT_TRUE(sameColor(colorOf(h.item("pillDot")), colors::teal));
    EXPECT_TRUE(sameColor(colorOf(h.item("pillText")), colors::teal));

    QQuickItem* key = h.item("keyName");
    EXPECT_EQ(text(key), QStringLiteral("F#m"));
    EXPECT_FALSE(truncated(key));
    EXPECT_TRUE(sameColor(colorOf(key), colors::white));
    EXPECT_TRUE(h.item("camelotBadge")->isVisible());
    EXPECT_EQ(text(h.item("camelotText")), QStringLiteral("11A"));
    EXPECT_TRUE(sameColor(colorOf(h.item("camelotText")), colors::purple));
    EXPECT_TRUE(sameColor(colorOf(h.item("camelotBadge")), colors::purpleBg));

    // The alternative key ends at the row's right end, 5 below its centre.
    QQuickItem* alt = h.item("altText");
    EXPECT_EQ(text(alt), QStringLiteral("alt: A \u00B7 11B"));
    EXPECT_FALSE(truncated(alt));
    EXPECT_TRUE(sameColor(colorOf(alt), colors::dim));
    const QRectF row = h.rect("keyRow");
    EXPECT_DOUBLE_EQ(h.rect(alt).right(), row.right());
    EXPECT_DOUBLE_EQ(h.rect(alt).center().y(), row.center().y() + 5);

    EXPECT_EQ(text(h.item("tempo")), QStringLiteral("124"));
    EXPECT_TRUE(sameColor(colorOf(h.item("tempo")), colors::white));
    EXPECT_EQ(text(h.item("tuneHz")), QStringLiteral("432"));
    EXPECT_TRUE(sameColor(colorOf(h.item("tuneHz")), colors::teal));
    EXPECT_TRUE(sameColor(colorOf(h.item("aLabel")), colors::white));
    // "A=" directly followed by the frequency.
    EXPECT_DOUBLE_EQ(h.rect("aLabel").right(), h.rect("tuneHz").left());
    EXPECT_EQ(text(h.item("centsText")), QStringLiteral("\u221231.8 cents"));
    EXPECT_TRUE(sameColor(colorOf(h.item("centsText")), colors::dim));
    QQuickItem* comparison = h.item("comparison");
    EXPECT_TRUE(comparison->isVisible());
    EXPECT_EQ(text(comparison), QStringLiteral("F#m \u221232\u00A2  =  Fm +68\u00A2"));
    EXPECT_TRUE(sameColor(colorOf(comparison), colors::faint));
    EXPECT_FALSE(truncated(comparison));
    EXPECT_GE(fittedPixelSize(comparison), 7);

    EXPECT_FALSE(h.item("hint")->isVisible());
}

TEST(ContentView, TempoIsGreyUntilStable) {
    struct Case {
        const char* value;
        bool stable;
        QColor color;
    };
    const Case cases[] = {
        {"124", false, colors::grey70},
        {"124", true, colors::white},
        {"87.5", false, colors::grey70},
        {"\u2014", false, colors::white},
        {"\u2014", true, colors::white},
    };
    ViewHarness h;
    for (const Case& c : cases) {
        h.m.setBpmValue(QString::fromUtf8(c.value));
        h.m.setBpmStable(c.stable);
        h.settle();  // the view shows the model's state from the next turn on
        EXPECT_TRUE(sameColor(colorOf(h.item("tempo")), c.color)) << c.value << " stable " << c.stable;
    }
}

TEST(ContentView, PillColoursFollowTheKind) {
    using K = Model::StatusKind;
    struct Case {
        K kind;
        QColor dot;
        QColor text;
    };
    const Case cases[] = {
        {K::Listening, colors::teal, colors::teal},
        {K::Analyzing, colors::purple, colors::purple},
        {K::Waiting, colors::faint, colors::dim},
        {K::Error, colors::orange, colors::orange},
    };
    ViewHarness h;
    for (const Case& c : cases) {
        h.m.setStatus(QStringLiteral("any"));
        h.m.setStatusKind(c.kind);
        h.settle();
        EXPECT_TRUE(sameColor(colorOf(h.item("pillDot")), c.dot)) << int(c.kind);
        EXPECT_TRUE(sameColor(colorOf(h.item("pillText")), c.text)) << int(c.kind);
    }
    // The pill is exactly dot, gap and text.
    const QRectF dot = h.rect("pillDot");
    EXPECT_EQ(dot.size(), QSizeF(7, 7));
    EXPECT_DOUBLE_EQ(h.rect("statusPill").width(), 7 + 7 + h.item("pillText")->width());
    EXPECT_DOUBLE_EQ(h.rect("pillText").left(), dot.right() + 7);
}

TEST(ContentView, ComparisonLineOnlyWithEqualsSign) {
    struct Case {
        const char* sub;
        bool shown;
    };
    const Case cases[] = {
        {"", false},
        {"12 cents sharp", false},
        {"32 cents flat", false},
        {"in tune with A=440", true},
        {"F#m \u221232\u00A2  =  Fm +68\u00A2", true},
    };
    ViewHarness h;
    h.m.setTuneCentsText(QStringLiteral("12 cents"));
    for (const Case& c : cases) {
        h.m.setTuneSub(QString::fromUtf8(c.sub));
        h.settle();
        EXPECT_EQ(h.item("comparison")->isVisible(), c.shown) << c.sub;
        EXPECT_TRUE(h.item("centsText")->isVisible()) << c.sub;
        // A hidden line takes no room in the detail stack.
        const double cents = h.item("centsText")->height();
        const double expected = c.shown ? cents + 2 + h.item("comparison")->height() : cents;
        EXPECT_DOUBLE_EQ(h.item("tuneDetail")->height(), expected) << c.sub;
    }
}

TEST(ContentView, BadgeOnlyWithCamelotText) {
    ViewHarness h;
    for (const char* code : {"", "11A", "8B", ""}) {
        h.m.setKeyText(QStringLiteral("C"));
        h.m.setCamelotText(QString::fromUtf8(code));
        h.settle();
        QQuickItem* badge = h.item("camelotBadge");
        const bool present = *code != '\0';
        EXPECT_EQ(badge->isVisible(), present) << code;
        if (present) {
            QQuickItem* label = h.item("camelotText");
            EXPECT_DOUBLE_EQ(badge->width(), label->implicitWidth() + 20) << code;
            EXPECT_DOUBLE_EQ(badge->height(), label->implicitHeight() + 10) << code;
            EXPECT_DOUBLE_EQ(h.rect(badge).left(), h.rect("keyName").right() + 12) << code;
            EXPECT_DOUBLE_EQ(h.rect(badge).center().y(), h.rect("keyRow").center().y()) << code;
        }
    }
}

TEST(ContentView, PermissionHintGrowsTheWindowAndWraps) {
    ViewHarness h;
    const double base = h.root()->height();
    const int baseView = h.view.height();

    h.m.setShowPermissionHint(true);
    h.settle();
    QQuickItem* hint = h.item("hint");
    ASSERT_TRUE(hint->isVisible());
    EXPECT_DOUBLE_EQ(h.root()->height(), base + hint->height() + 18);
    EXPECT_EQ(h.view.height(), qRound(base + hint->height() + 18));
    EXPECT_DOUBLE_EQ(hint->width(), 292);
    EXPECT_GT(hint->property("lineCount").toInt(), 1);
    EXPECT_FALSE(truncated(hint));
    EXPECT_TRUE(sameColor(colorOf(hint), colors::orange));
    // It says what to check on Linux.
    EXPECT_TRUE(text(hint).contains(QStringLiteral("PipeWire or PulseAudio"))) << text(hint).toStdString();
    EXPECT_TRUE(text(hint).contains(QStringLiteral("default output device")));

    h.m.setShowPermissionHint(false);
    h.settle();
    EXPECT_DOUBLE_EQ(h.root()->height(), base);
    EXPECT_EQ(h.view.height(), baseView);
}

TEST(ContentView, KeyNameScalesDownBeforeItIsCut) {
    struct Case {
        const char* key;
        bool scaled;
        bool cut;
    };
    const Case cases[] = {
        {"C", false, false},
        {"B\u266Dm", false, false},
        {"Abcdefg", true, false},
        {"ABCDEFGHIJKLMNOPQRST", true, true},
    };
    ViewHarness h(Content::Snapshot);
    for (const Case& c : cases) {
        h.m.setKeyText(QString::fromUtf8(c.key));
        h.settle();
        QQuickItem* key = h.item("keyName");
        const int size = fittedPixelSize(key);
        EXPECT_EQ(size < 60, c.scaled) << c.key << " at " << size;
        EXPECT_GE(size, 36) << c.key;
        EXPECT_EQ(truncated(key), c.cut) << c.key;
        if (c.cut) {
            EXPECT_EQ(size, 36) << c.key;
        }
        EXPECT_EQ(key->property("lineCount").toInt(), 1) << c.key;
        // The row keeps its right-hand part in place.
        EXPECT_LE(h.rect("camelotBadge").right() + 12 + 4 + 12, h.rect("altText").left()) << c.key;
    }
}

}  // namespace
}  // namespace quelvo::test
