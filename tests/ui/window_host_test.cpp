// The window host keeps its window on top of others as the model says, from
// the window's creation on.
#include "model/model.h"
#include "ui/main_window_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickView>

namespace quelvo {
namespace {

bool staysOnTop(const QQuickView* view) { return view->flags().testFlag(Qt::WindowStaysOnTopHint); }

TEST(MainWindowHost, KeepsItsWindowOnTopAsTheModelSays) {
    Model m;
    m.setSnapshotMode(true);  // no capture
    m.setOnTop(false);
    MainWindowHost host(m);
    ASSERT_TRUE(host.show());
    EXPECT_FALSE(staysOnTop(host.view()));
    for (bool on : {true, false, false, true}) {
        m.setOnTop(on);
        QCoreApplication::processEvents();
        EXPECT_EQ(staysOnTop(host.view()), on);
    }
    // Closed and shown again, a new window starts on top.
    host.view()->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host.show());
    EXPECT_TRUE(staysOnTop(host.view()));
    m.setOnTop(false);
}

}  // namespace
}  // namespace quelvo
