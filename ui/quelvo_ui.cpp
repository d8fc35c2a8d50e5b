#include "ui/quelvo_ui.h"

#include "model/model.h"
#include "ui/desktop_traits.h"
#include "ui/palette_facts.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <iostream>

// The module lives in this static library; its plugin must be pulled in by
// hand or the engine cannot resolve "import Quelvo".
Q_IMPORT_QML_PLUGIN(QuelvoPlugin)

namespace quelvo {

void prepareOffscreenRendering() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    // A per-screen factor from the environment would multiply with ours.
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void registerQuelvoTypes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qmlRegisterUncreatableType<Model>("Quelvo.Model", 1, 0, "Model", QStringLiteral("the host creates the one Model"));
    // What the desktop allows, for the window's menu as for the tray's.
    qmlRegisterSingletonType("Quelvo.Desktop", 1, 0, "Desktop", [](QQmlEngine*, QJSEngine* js) {
        QJSValue desktop = js->newObject();
        desktop.setProperty(QStringLiteral("windowsCanStayOnTop"), windowsCanStayOnTop());
        desktop.setProperty(QStringLiteral("whyNotOnTop"), whyNotOnTop());
        return desktop;
    });
}

bool loadContentView(QQuickView& view, Model& m) { return loadQmlView(view, m, QStringLiteral("ContentView.qml")); }

bool loadQmlView(QQuickView& view, Model& m, const QString& file) {
    registerQuelvoTypes();
    // Qt 6.4 places the module at qrc:/Quelvo, outside the default import paths.
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    paletteFacts();
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setInitialProperties({{QStringLiteral("m"), QVariant::fromValue(&m)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Quelvo/") + file));
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError& e : view.errors()) {
            std::cerr << e.toString().toStdString() << '\n';
        }
        return false;
    }
    return true;
}

namespace {

// Children first: a row's or column's size follows its children's.
void polishTree(QQuickItem* item) {
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        polishTree(child);
    }
    item->ensurePolished();
}

}  // namespace

void settleView(QQuickView& view) {
    // Each pass lets one round of consequences land: the bars' commit on the
    // next turn, animations starting on the one after, layout changing the
    // root's height, the view following it on a zero timer.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
        polishTree(view.contentItem());
    }
    QCoreApplication::processEvents();
}

}  // namespace quelvo
