#include "ui/quelvo_app.h"

#include "model/model.h"
#include "tracks/track_keeper.h"
#include "ui/desktop_traits.h"
#include "ui/display_check.h"
#include "ui/log.h"
#include "ui/main_window_host.h"
#include "ui/quelvo_ui.h"
#include "ui/scene_graph_choice.h"
#include "ui/single_instance.h"
#include "ui/tray_item.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>

#include <iostream>
#include <memory>

namespace quelvo {

int runApp(int argc, char** argv) {
    QString reason;
    if (!displayAvailable(DisplayEnvironment::current(argc, argv), &reason)) {
        std::cerr << "quelvo: " << reason.toStdString()
                  << "; the self-test (--selftest) and the snapshot (--snapshot DIR) work without one\n";
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quelvo"));
    registerQuelvoTypes();
    const QString sceneGraph = chooseSceneGraph();
    qCDebug(lcUi, "platform: %s; scene graph: %s", qUtf8Printable(QGuiApplication::platformName()),
            qUtf8Printable(sceneGraph));

    // A second quelvo would capture and analyse the same output again.
    if (SingleInstance::askRunningToShow()) {
        std::cout << "quelvo: already running; its window is shown\n";
        return 0;
    }
    SingleInstance instance;
    QString listenFailure;
    if (!instance.listen(&listenFailure)) {
        // Not worth refusing to start over: only a later start would miss it.
        qCWarning(lcUi, "single instance is off (a later start will not find this one): %s",
                  qUtf8Printable(listenFailure));
    }

    Model model;
    // Each track the players announce is analysed from its own start.
    TrackKeeper tracks(model, QDBusConnection::sessionBus());
    MainWindowHost window(model);
    QObject::connect(&instance, &SingleInstance::showRequested, &window, [&window] { window.show(); });
    std::unique_ptr<TrayItem> tray;
    trayIsStatusNotifier();  // decided before Qt decides, see there
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Closing the window leaves listening running behind the tray item.
        QApplication::setQuitOnLastWindowClosed(false);
        tray = std::make_unique<TrayItem>(model, window);
        tray->followTracks(tracks);
        qCDebug(lcUi, "tray: %s", tray->clickShowsWindow() ? "StatusNotifier" : "XEmbed");
    } else {
        // Without a tray nothing could bring a closed window back.
        QApplication::setQuitOnLastWindowClosed(true);
        qCDebug(lcUi, "no tray on this desktop");
    }
    if (!window.show()) {
        std::cerr << "quelvo: the window could not be loaded\n";
        return 1;
    }
    return QApplication::exec();
}

}  // namespace quelvo
