/*
 * Loads the content view around a model and settles it before a test looks at it. Name lookups
 * record a test failure and return null on a miss, which rect() turns into an empty rectangle, so
 * the test carries on.
 */
#include "tests/ui/view_harness.h"

#include "ui/quelvo_ui.h"
#include "ui/snapshot.h"

namespace quelvo::test {

QQuickItem* findItem(QQuickItem* at, const QString& name) {
    if (at->objectName() == name) {
        return at;
    }
    for (QQuickItem* child : at->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

ViewHarness::ViewHarness(Content content) {
    if (content == Content::Snapshot) {
        m.setSnapshotMode(true);
        // Staging comes before loading, so the view is built with this content already in the
        // model.
        stageSnapshot(m, "listening");
    }
    loaded_ = loadContentView(view, m);
    EXPECT_TRUE(loaded_) << "ContentView did not load";
    settle();
}

QQuickItem* ViewHarness::item(const QString& name, QQuickItem* under) const {
    QQuickItem* start = under ? under : root();
    // A view without a root, as after a failed load, counts as a missing item.
    QQuickItem* found = start ? findItem(start, name) : nullptr;
    if (!found) {
        ADD_FAILURE() << "no item named " << name.toStdString();
    }
    return found;
}

QObject* ViewHarness::object(const QString& name) const {
    // Follows QObject parents rather than visual children, which reaches objects that are not
    // items.
    QObject* found = root() ? root()->findChild<QObject*>(name) : nullptr;
    if (!found) {
        ADD_FAILURE() << "no object named " << name.toStdString();
    }
    return found;
}

QRectF ViewHarness::rect(QQuickItem* it) const {
    if (!it) {
        return {};
    }
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
}

QRectF ViewHarness::rect(const QString& name) const { return rect(item(name)); }

void ViewHarness::settle() { settleView(view); }

::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected) {
    // Alpha counts too: white at 0.08 has alpha 20 and differs from opaque white at 255.
    if (actual.rgba() == expected.rgba()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

}  // namespace quelvo::test
