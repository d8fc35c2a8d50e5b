// What the window writes back and calls: the multiplier buttons, the context
// menu and the activation when shown.
#include "model/settings.h"
#include "tests/support/qt_wait.h"
#include "tests/ui/view_harness.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace quelvo::test {
namespace {

using Content = ViewHarness::Content;

// The snapshot view, shown and exposed, with helpers that drive it by mouse. Each test gets a
// harness of its own, so changes to the model do not carry over through it.
class ShownView : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, so no test clicks on a window that is not on
    // screen.
    void SetUp() override {
        ASSERT_TRUE(h.loaded());
        h.view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.view));
    }
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(&h.view, button, {}, h.rect(name).center().toPoint());
    }
    QObject* menu() { return h.object(QStringLiteral("contextMenu")); }
    bool menuOpen() { return menu()->property("visible").toBool(); }
    // Opens the menu by a secondary click on the bars and waits, since the popup need not be
    // visible when the click returns. A failed ASSERT leaves only this helper; the test itself
    // goes on.
    void openMenu() {
        QTest::mouseClick(&h.view, Qt::RightButton, {}, h.rect("bars").center().toPoint());
        ASSERT_TRUE(waitUntil([&] { return menuOpen(); }));
    }
    // Calls the menu's itemAt by name through the meta-object system. The result stays null when
    // the call fails or the index has no item, so callers that use it directly rely on the index
    // being there.
    QQuickItem* menuItem(int index) {
        QQuickItem* it = nullptr;
        QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem*, it), Q_ARG(int, index));
        return it;
    }
    // The menu must be open. Waiting for it to close matters to the next openMenu, which would
    // otherwise find the old popup still visible and return at once.
    void choose(int index) {
        QQuickItem* it = menuItem(index);
        ASSERT_NE(it, nullptr);
        QTest::mouseClick(&h.view, Qt::LeftButton, {}, h.rect(it).center().toPoint());
        ASSERT_TRUE(waitUntil([&] { return !menuOpen(); }));
    }

    ViewHarness h{Content::Snapshot};
};

TEST_F(ShownView, ButtonOutlineIsThePaddedLabel) {
    for (const char* name : {"halfButton", "doubleButton"}) {
        QQuickItem* button = h.item(QString::fromLatin1(name));
        // Searched inside the button, because both buttons have a child with this name.
        QQuickItem* label = h.item(QStringLiteral("label"), button);
        // 18 and 8 are the whole difference in width and height, not the padding on one side.
        EXPECT_DOUBLE_EQ(button->width(), label->width() + 18) << name;
        EXPECT_DOUBLE_EQ(button->height(), label->height() + 8) << name;
        EXPECT_TRUE(sameColor(label->property("color").value<QColor>(), colors::rgb(0.75, 0.75, 0.75))) << name;
    }
    EXPECT_EQ(h.item(QStringLiteral("label"), h.item("halfButton"))->property("text").toString(), QStringLiteral("½×"));
    EXPECT_EQ(h.item(QStringLiteral("label"), h.item("doubleButton"))->property("text").toString(),
              QStringLiteral("2×"));
    // The two sit side by side, 6 apart.
    EXPECT_DOUBLE_EQ(h.rect("doubleButton").left(), h.rect("halfButton").right() + 6);
}

TEST_F(ShownView, MultiplierButtonsScaleTempoMulOnly) {
    ASSERT_DOUBLE_EQ(h.m.tempoMul(), 1.0);
    click("doubleButton");
    click("doubleButton");
    click("halfButton");
    // 1 doubled twice and halved once: 1, 2, 4, 2.
    EXPECT_DOUBLE_EQ(h.m.tempoMul(), 2.0);
    // The shown tempo waits for the next results.
    EXPECT_EQ(h.item("tempo")->property("text").toString(), QStringLiteral("124"));
    EXPECT_EQ(h.m.display().bpmValue, QStringLiteral("124"));

    // A quick second press (a double click) is a second press.
    QTest::mouseDClick(&h.view, Qt::LeftButton, {}, h.rect("doubleButton").center().toPoint());
    // Both presses of the double click count: 2, 4, 8. If the second were swallowed, the result
    // would be 4.
    EXPECT_DOUBLE_EQ(h.m.tempoMul(), 8.0);
    // Secondary clicks do not press the buttons.
    click("halfButton", Qt::RightButton);
    // A press of this button would have halved it to 4.
    EXPECT_DOUBLE_EQ(h.m.tempoMul(), 8.0);
}

// The switch between the standard and the precise key and tempo estimators,
// remembered for the next start.
TEST_F(ShownView, ContextMenuSwitchesThePreciseAnalysisAndRemembersIt) {
    ASSERT_FALSE(h.m.preciseAnalysis()) << "off unless chosen";
    openMenu();
    EXPECT_EQ(menuItem(2)->objectName(), QStringLiteral("preciseAnalysisItem"));
    EXPECT_EQ(menuItem(2)->property("text").toString(), QStringLiteral("Precise analysis"));
    EXPECT_TRUE(menuItem(2)->property("checkable").toBool());
    EXPECT_FALSE(menuItem(2)->property("checked").toBool());
    choose(2);
    EXPECT_TRUE(h.m.preciseAnalysis());
    EXPECT_TRUE(storedPreciseAnalysis());
    // A new model can know the choice only from the stored setting, not from h.m.
    EXPECT_TRUE(Model().preciseAnalysis()) << "the next start remembers it";
    openMenu();
    EXPECT_TRUE(menuItem(2)->property("checked").toBool());
    // Besides testing the way back, this leaves the stored setting off when the test ends.
    choose(2);
    EXPECT_FALSE(h.m.preciseAnalysis());
    EXPECT_FALSE(storedPreciseAnalysis());
}

TEST_F(ShownView, ContextMenuHoldsResetAndKeepOnTop) {
    openMenu();
    // The tests address items by position: 0 resets, 1 keeps on top, 2 is the precise analysis. An
    // item added before the last one shifts these numbers.
    EXPECT_EQ(menu()->property("count").toInt(), 3);
    EXPECT_EQ(menuItem(0)->property("text").toString(), QStringLiteral("Reset analysis"));
    EXPECT_EQ(menuItem(1)->property("text").toString(), QStringLiteral("Keep on top"));
    EXPECT_TRUE(menuItem(1)->property("checkable").toBool());
    EXPECT_FALSE(menuItem(1)->property("checked").toBool());

    choose(1);
    EXPECT_TRUE(h.m.onTop());
    openMenu();
    EXPECT_TRUE(menuItem(1)->property("checked").toBool());
    choose(1);
    EXPECT_FALSE(h.m.onTop());

    // The check follows the model when another control changes it.
    h.m.setOnTop(true);
    openMenu();
    EXPECT_TRUE(menuItem(1)->property("checked").toBool());

    // Moved away from 1 first, so that the reset below has something to undo. The menu is still
    // open from the check above, as choose needs.
    h.m.setTempoMul(4.0);
    choose(0);
    // With no result the key is a dash, both in the model and on screen, and the badge is hidden.
    EXPECT_EQ(h.m.display().keyText, QStringLiteral("\u2014"));
    EXPECT_DOUBLE_EQ(h.m.tempoMul(), 1.0);
    EXPECT_EQ(h.item("keyName")->property("text").toString(), QStringLiteral("\u2014"));
    EXPECT_FALSE(h.item("camelotBadge")->isVisible());
    // A reset clears the analysis but not the window's own setting.
    EXPECT_TRUE(h.m.onTop());
}

// An unchecked check item still shows its box: the dark menu must not draw
// the box in its own background colour.
TEST_F(ShownView, UncheckedCheckItemsShowTheirBox) {
    openMenu();
    // Drawn in full once it has faded in.
    ASSERT_TRUE(waitUntil([&] { return menu()->property("opened").toBool(); }));
    const QColor menuColor =
        qvariant_cast<QQuickItem*>(menu()->property("background"))->property("color").value<QColor>();
    const QImage shot = h.view.grabWindow();
    // The grabbed image is in device pixels while item positions are in logical ones. At a ratio
    // of 2, a box centred at (10, 20) is sampled at (20, 40).
    const double scale = double(shot.width()) / h.view.width();
    for (int index : {1, 2}) {
        QQuickItem* item = menuItem(index);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->property("checkable").toBool());
        // A check mark could colour the centre pixel by itself, so the box has to be empty for the
        // sample to mean anything.
        ASSERT_FALSE(item->property("checked").toBool());
        QQuickItem* box = qvariant_cast<QQuickItem*>(item->property("indicator"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        const QPointF centre = h.rect(box).center() * scale;
        const QColor drawn = shot.pixelColor(centre.toPoint());
        // The largest difference in one colour channel. On a menu of (30, 30, 30), a box of (50,
        // 60, 54) gives 30 and passes, while (40, 40, 40) gives 10 and fails.
        const int contrast =
            std::max({std::abs(drawn.red() - menuColor.red()), std::abs(drawn.green() - menuColor.green()),
                      std::abs(drawn.blue() - menuColor.blue())});
        EXPECT_GE(contrast, 24) << "item " << index << ": box " << drawn.name().toStdString() << " on menu "
                                << menuColor.name().toStdString();
    }
}

// Counts the starts of two views: one with the default content starts its model once when shown,
// and one staged with a snapshot never does, so its prepared values stay in place.
TEST(ContentViewActivation, ShowingTheViewActivatesTheModel) {
    ViewHarness fresh;
    ASSERT_TRUE(fresh.loaded());
    EXPECT_EQ(fresh.m.starts(), 0) << "a view that is not shown starts nothing";
    fresh.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh.view));
    EXPECT_EQ(fresh.m.starts(), 1);

    ViewHarness staged(Content::Snapshot);
    staged.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&staged.view));
    EXPECT_EQ(staged.m.starts(), 0);
    // The status comes from the snapshot, as nothing has been started.
    EXPECT_EQ(staged.m.display().status, QStringLiteral("Listening"));
}

}  // namespace
}  // namespace quelvo::test
