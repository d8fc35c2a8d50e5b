// The window content against the rules that fix its geometry and the colours
// that carry meaning, with a fresh model and with the snapshot's content.
#include "tests/ui/view_harness.h"

#include "notation/notation.h"
#include "tests/ui/type_probe.h"
#include "tests/support/show.h"

#include <QJSValue>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

namespace quelvo::test {
namespace {

using Content = ViewHarness::Content;

QString text(QQuickItem* it) { return it ? it->property("text").toString() : QString(); }
QColor colorOf(QQuickItem* it) { return it ? it->property("color").value<QColor>() : QColor(); }
int fittedPixelSize(QQuickItem* it) { return it->property("fontInfo").value<QJSValue>().property("pixelSize").toInt(); }
bool truncated(QQuickItem* it) { return it->property("truncated").toBool(); }
QFont fontOf(QQuickItem* it) { return it->property("font").value<QFont>(); }
// Where the text is drawn, in window coordinates: Text's bounding rectangle
// is its laid-out text, placed by its alignment inside the item.
QRectF drawnText(QQuickItem* it) { return it->mapRectToScene(it->boundingRect()); }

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
        {"124", false, colors::grey70},   {"124", true, colors::white},    {"87.5", false, colors::grey70},
        {"\u2014", false, colors::white}, {"\u2014", true, colors::white},
    };
    ViewHarness h;
    for (const Case& c : cases) {
        test::show(h.m, [&](Display& d) { d.bpmValue = QString::fromUtf8(c.value); });
        test::show(h.m, [&](Display& d) { d.bpmStable = c.stable; });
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
        test::show(h.m, [&](Display& d) { d.status = QStringLiteral("any"); });
        test::show(h.m, [&](Display& d) { d.statusKind = c.kind; });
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
    test::show(h.m, [&](Display& d) { d.tuneCentsText = QStringLiteral("12 cents"); });
    for (const Case& c : cases) {
        test::show(h.m, [&](Display& d) { d.tuneSub = QString::fromUtf8(c.sub); });
        h.settle();
        EXPECT_EQ(h.item("comparison")->isVisible(), c.shown) << c.sub;
        EXPECT_TRUE(h.item("centsText")->isVisible()) << c.sub;
        // A hidden line keeps its room in the detail stack.
        const double cents = h.item("centsText")->height();
        EXPECT_DOUBLE_EQ(h.item("tuneDetail")->height(), cents + 2 + h.item("comparison")->height()) << c.sub;
    }
}

TEST(ContentView, BadgeOnlyWithCamelotText) {
    ViewHarness h;
    for (const char* code : {"", "11A", "8B", ""}) {
        test::show(h.m, [&](Display& d) { d.keyText = QStringLiteral("C"); });
        test::show(h.m, [&](Display& d) { d.camelotText = QString::fromUtf8(code); });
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

TEST(ContentView, PermissionHintFillsItsReservedRoomAndWraps) {
    ViewHarness h;
    const double base = h.root()->height();
    const int baseView = h.view.height();
    QQuickItem* hint = h.item("hint");
    ASSERT_FALSE(hint->isVisible());
    const QRectF room = h.rect("hintSpace");

    test::show(h.m, [&](Display& d) { d.showPermissionHint = true; });
    h.settle();
    ASSERT_TRUE(hint->isVisible());
    // The room was there before: the window keeps its height and the hint
    // fills the room, 18 below the bars and 22 above the window's bottom.
    EXPECT_DOUBLE_EQ(h.root()->height(), base);
    EXPECT_EQ(h.view.height(), baseView);
    EXPECT_EQ(h.rect(hint), room);
    EXPECT_DOUBLE_EQ(room.top(), h.rect("bars").bottom() + 18);
    EXPECT_DOUBLE_EQ(room.bottom(), base - 22);
    EXPECT_DOUBLE_EQ(hint->width(), 292);
    EXPECT_GT(hint->property("lineCount").toInt(), 1);
    EXPECT_FALSE(truncated(hint));
    EXPECT_TRUE(sameColor(colorOf(hint), colors::orange));
    // It says what to check on Linux, and asks for no restart: capture
    // starts again by itself.
    EXPECT_TRUE(text(hint).contains(QStringLiteral("PipeWire or PulseAudio"))) << text(hint).toStdString();
    EXPECT_TRUE(text(hint).contains(QStringLiteral("default output device")));
    EXPECT_FALSE(text(hint).contains(QStringLiteral("start Quelvo again"))) << text(hint).toStdString();
    EXPECT_TRUE(text(hint).contains(QStringLiteral("by itself"))) << text(hint).toStdString();

    test::show(h.m, [&](Display& d) { d.showPermissionHint = false; });
    h.settle();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_DOUBLE_EQ(h.root()->height(), base);
    EXPECT_EQ(h.view.height(), baseView);
}

// Whatever the view shows, the window keeps one height, and the cards and
// bars stay where they are.
TEST(ContentView, TheWindowKeepsOneHeightInEveryState) {
    ViewHarness h;
    ASSERT_TRUE(h.loaded());
    const int height = h.view.height();
    const QRectF bars = h.rect("bars");
    const QRectF bpmCard = h.rect("bpmCard");
    const QRectF tuneCard = h.rect("tuneCard");
    const struct {
        const char* state;
        std::function<void(Model&)> set;
    } cases[] = {
        {"waiting for audio",
         [](Model& m) {
             test::show(m, [](Display& d) {
                 d.status = QStringLiteral("Waiting for audio");
                 d.statusKind = Model::StatusKind::Waiting;
             });
         }},
        {"the permission hint", [](Model& m) { test::show(m, [](Display& d) { d.showPermissionHint = true; }); }},
        {"no audio access",
         [](Model& m) {
             test::show(m, [](Display& d) {
                 d.status = QStringLiteral("No audio access");
                 d.statusKind = Model::StatusKind::Error;
             });
         }},
        {"the first key, with a comparison line",
         [](Model& m) {
             test::show(m, [](Display& d) {
                 d.showPermissionHint = false;
                 d.keyText = QStringLiteral("F#m");
                 d.camelotText = QStringLiteral("11A");
                 d.altText = QStringLiteral("alt: A \u00B7 11B");
                 d.bpmValue = QStringLiteral("124");
                 d.tuneHz = QStringLiteral("432");
                 d.tuneCentsText = QStringLiteral("\u221231.8 cents");
                 d.tuneSub = QStringLiteral("F#m \u221232\u00A2  =  Fm +68\u00A2");
             });
         }},
        {"a tuning without a comparison",
         [](Model& m) { test::show(m, [](Display& d) { d.tuneSub = QStringLiteral("12 cents sharp"); }); }},
        {"a key too long for the row",
         [](Model& m) { test::show(m, [](Display& d) { d.keyText = QStringLiteral("Ebm / D#m Dorian"); }); }},
        {"key, comparison and hint at once",
         [](Model& m) {
             test::show(m, [](Display& d) {
                 d.tuneSub = QStringLiteral("in tune with A=440");
                 d.showPermissionHint = true;
             });
         }},
        {"after a reset", [](Model& m) { m.reset(); }},
    };
    for (const auto& c : cases) {
        c.set(h.m);
        h.settle();
        EXPECT_EQ(h.view.height(), height) << c.state;
        EXPECT_EQ(h.rect("bars"), bars) << c.state;
        EXPECT_EQ(h.rect("bpmCard"), bpmCard) << c.state;
        EXPECT_EQ(h.rect("tuneCard"), tuneCard) << c.state;
    }
    // The snapshot's content is the same layout.
    ViewHarness snapshot(Content::Snapshot);
    EXPECT_EQ(snapshot.view.height(), height);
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
        test::show(h.m, [&](Display& d) { d.keyText = QString::fromUtf8(c.key); });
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

// A text scaled down to fit keeps the full size's box, so the cards do not
// change height; its smaller line is centred in that box, as the key name is
// centred on its row, rather than left at the top.
TEST(ContentView, ScaledValuesStayCentredInTheirRows) {
    struct Case {
        const char* item;
        const char* row;
        int fullSize;
    };
    const Case cases[] = {
        {"keyName", "keyRow", 60},
        {"tempo", "tempo", 30},
        {"aLabel", "freqRow", 30},
        {"tuneHz", "freqRow", 30},
    };
    ViewHarness h(Content::Snapshot);
    std::vector<double> fullHeights;
    for (const Case& c : cases) {
        fullHeights.push_back(h.item(c.item)->height());
    }
    const double bpmCard = h.rect("bpmCard").height();
    const double tuneCard = h.rect("tuneCard").height();

    // Too wide for their places at full size.
    test::show(h.m, [&](Display& d) { d.keyText = QStringLiteral("Abcdefg"); });
    test::show(h.m, [&](Display& d) { d.bpmValue = QStringLiteral("12345.6"); });
    test::show(h.m, [&](Display& d) { d.tuneHz = QStringLiteral("438.7"); });
    h.settle();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        QQuickItem* it = h.item(c.item);
        EXPECT_LT(fittedPixelSize(it), c.fullSize) << c.item << " is not scaled: the case tests nothing";
        EXPECT_DOUBLE_EQ(it->height(), fullHeights[i]) << c.item;
        EXPECT_NEAR(drawnText(it).center().y(), h.rect(c.row).center().y(), 0.5)
            << c.item << " drawn at " << drawnText(it).top() << ".." << drawnText(it).bottom() << " in a row at "
            << h.rect(c.row).top() << ".." << h.rect(c.row).bottom();
    }
    EXPECT_DOUBLE_EQ(h.rect("bpmCard").height(), bpmCard);
    EXPECT_DOUBLE_EQ(h.rect("tuneCard").height(), tuneCard);
}

// The texts set in medium weight must find a medium face: a family without
// one shows them regular.
TEST(ContentViewType, MediumTextsHaveAMediumFace) {
    ViewHarness h(Content::Snapshot);
    for (const char* name : {"title", "pillText", "cardTitle", "label", "camelotText"}) {
        QQuickItem* it = h.item(name);
        ASSERT_EQ(fontOf(it).weight(), QFont::Medium) << name << " is not meant to be medium";
        ASSERT_FALSE(text(it).isEmpty()) << name;
        const Face face = faceDrawing(fontOf(it), text(it), 0);
        EXPECT_EQ(face.weight, QFont::Medium)
            << name << " is drawn by " << face.family.toStdString() << " " << face.style.toStdString();
    }
}

// Ten of the 24 keys carry a sharp or a flat in the bold key name. The sign
// must come from a bold face that draws it heavier than the same family's
// regular face does: DejaVu Sans fails, its bold signs are the regular
// outlines (ink ratio 1.00), thin beside bold letters; JetBrains Mono's bold
// ♯ and ♭ lay down 1.21 and 1.32 times the regular ink, Noto Sans Symbols'
// 1.59 and 1.89. Inter or Noto Sans alone, having no signs, get DejaVu's.
TEST(ContentViewType, KeySignsAreBold) {
    ViewHarness h(Content::Snapshot);
    int signed_ = 0;
    for (std::string_view note : NOTE_NAMES) {
        for (const char* mode : {"", "m"}) {
            const QString key = QString::fromUtf8(note.data(), qsizetype(note.size())) + QString::fromUtf8(mode);
            const int sharp = key.indexOf(QChar(0x266F));
            const int at = sharp >= 0 ? sharp : key.indexOf(QChar(0x266D));
            if (at < 0) {
                continue;
            }
            ++signed_;
            test::show(h.m, [&](Display& d) { d.keyText = key; });
            h.settle();
            QQuickItem* name = h.item("keyName");
            ASSERT_EQ(text(name), key);
            QFont bold = fontOf(name);
            ASSERT_TRUE(bold.bold());
            QFont regular = bold;
            regular.setWeight(QFont::Normal);
            const Face heavy = faceDrawing(bold, key, at);
            const Face light = faceDrawing(regular, key, at);
            const std::string who =
                key.toStdString() + ": " + heavy.family.toStdString() + " " + heavy.style.toStdString();
            EXPECT_TRUE(heavy.font.supportsCharacter(key.at(at))) << who;
            EXPECT_NE(heavy.glyph, 0u) << who;
            EXPECT_GE(heavy.weight, QFont::Bold) << who;
            EXPECT_GT(ink(heavy), 1.1 * ink(light))
                << who << " against " << light.family.toStdString() << " " << light.style.toStdString();
        }
    }
    EXPECT_EQ(signed_, 10);
}

// The sign of a sharp or flat key comes from another family, whose lines are
// taller than the sans family's (JetBrains Mono's 60-pixel line is 80 against
// Inter's 73). From one key to the next the window keeps its height, and the
// key name and the alternative keep their baselines.
TEST(ContentViewType, KeysWithSignsKeepTheLayout) {
    ViewHarness h;
    h.m.setClock([] { return 1000.0; });
    h.m.setCapturing(true);
    auto baseline = [&](const char* name) {
        QQuickItem* it = h.item(name);
        return h.rect(it).top() + it->baselineOffset();
    };
    double height = 0;
    double keyBaseline = 0;
    double altBaseline = 0;
    double comparisonHeight = 0;
    for (bool minor : {false, true}) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            ResultSnapshot s;
            s.key = KeyResult{tonic, minor, minor ? (tonic + 3) % 12 : (tonic + 9) % 12, !minor, 0.8};
            s.bpm = BPMResult{124.0, true, 0.7};
            s.rms = 0.1f;
            s.tuningCents = -31.77;
            s.tuningConf = 0.6;
            h.m.apply(s);
            h.settle();
            const std::string key =
                text(h.item("keyName")).toStdString() + " / " + text(h.item("altText")).toStdString();
            ASSERT_TRUE(h.item("comparison")->isVisible()) << key;
            if (tonic == 0 && !minor) {
                height = h.root()->height();
                keyBaseline = baseline("keyName");
                altBaseline = baseline("altText");
                comparisonHeight = h.item("comparison")->height();
                continue;
            }
            EXPECT_DOUBLE_EQ(h.root()->height(), height) << key;
            EXPECT_NEAR(baseline("keyName"), keyBaseline, 0.5) << key;
            EXPECT_NEAR(baseline("altText"), altBaseline, 0.5) << key;
            EXPECT_DOUBLE_EQ(h.item("comparison")->height(), comparisonHeight) << key;
        }
    }
}

}  // namespace
}  // namespace quelvo::test
