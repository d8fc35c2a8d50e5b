#include "ui/quelvo_app.h"

#include "model/model.h"
#include "ui/quelvo_ui.h"
#include "ui/scene_graph_choice.h"
#include "ui/single_instance.h"
#include "ui/window_configurator.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QtMath>

#include <xcb/xcb.h>

#include <iostream>

namespace quelvo {

Q_LOGGING_CATEGORY(lcUi, "quelvo.ui")

// ---------------------------------------------------------------- window

MainWindowHost::MainWindowHost(Model& model, QObject* parent)
    : QObject(parent), model_(model), shown_(model) {
    connect(&shown_, &ViewState::onTopChanged, this, [this] {
        if (view_) {
            configureWindow(*view_, shown_.onTop());
        }
    });
}

MainWindowHost::~MainWindowHost() {
    // The filter must go first: deleting the view sends it events, and this
    // object is already half destroyed.
    if (view_) {
        view_->removeEventFilter(this);
        delete view_;
    }
}

bool MainWindowHost::create() {
    auto* view = new QQuickView();
    view->setTitle(QStringLiteral("Quelvo"));
    view->setFlags(Qt::Window | Qt::FramelessWindowHint);
    view->setFlag(Qt::WindowStaysOnTopHint, model_.onTop());
    view->setColor(QColor::fromRgbF(0.067f, 0.071f, 0.086f));
    if (!loadQmlView(*view, model_, QStringLiteral("MainWindow.qml"))) {
        delete view;
        return false;
    }
    // Ctrl+Q in the window (Qt.quit() in QML) ends the program.
    connect(view->engine(), &QQmlEngine::quit, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    view_ = view;
    if (QQuickItem* root = view->rootObject()) {
        connect(root, &QQuickItem::heightChanged, this, &MainWindowHost::fitToContent);
    }
    fitToContent();
    view->installEventFilter(this);
    return true;
}

bool MainWindowHost::eventFilter(QObject* watched, QEvent* event) {
    // A closed window is gone for good; "Show Quelvo" makes a new one.
    if (watched == view_ && event->type() == QEvent::Close) {
        view_->deleteLater();
        view_ = nullptr;
        emit closed();
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowHost::fitToContent() {
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    if (!root) {
        return;
    }
    // As tall as the content, 340 wide, and not resizable by the user.
    const QSize size(qCeil(root->width()), qCeil(root->height()));
    view_->setMinimumSize(size);
    view_->setMaximumSize(size);
    view_->resize(size);
}

bool MainWindowHost::show() {
    if (!view_ && !create()) {
        return false;
    }
    // A minimised window stays minimised through show().
    view_->setWindowStates(view_->windowStates() & ~Qt::WindowMinimized);
    view_->show();
    view_->raise();
    view_->requestActivate();
    return true;
}

// ---------------------------------------------------------------- tray

QIcon labelIcon(const QString& label) {
    // Key on the first line, the rest (Camelot code and tempo) on the second.
    QStringList lines;
    const int split = label.indexOf(QStringLiteral(" \u00B7 "));
    if (split > 0) {
        lines << label.left(split) << label.mid(split + 3);
    } else {
        lines << label;
    }
    const int side = 128;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    const int lineHeight = side / lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        int px = lineHeight * 3 / 4;
        font.setPixelSize(px);
        while (px > 8 && QFontMetrics(font).horizontalAdvance(lines[i]) > side - 4) {
            font.setPixelSize(--px);
        }
        p.setFont(font);
        p.drawText(QRect(0, i * lineHeight, side, lineHeight), Qt::AlignCenter, lines[i]);
    }
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

TrayItem::TrayItem(Model& model, MainWindowHost& window, QObject* parent)
    : QObject(parent), model_(model), shown_(model), menu_(std::make_unique<QMenu>()) {
    show_ = menu_->addAction(tr("Show Quelvo"));
    onTop_ = menu_->addAction(tr("Keep on top"));
    onTop_->setCheckable(true);
    preciseKey_ = menu_->addAction(tr("Precise key"));
    preciseKey_->setCheckable(true);
    reset_ = menu_->addAction(tr("Reset analysis"));
    menu_->addSeparator();
    quit_ = menu_->addAction(tr("Quit Quelvo"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    connect(show_, &QAction::triggered, &window, [&window] { window.show(); });
    // The check item assigns the opposite of what the model holds, so the
    // tray menu and the window's menu can never disagree.
    connect(onTop_, &QAction::triggered, this, [this] { model_.setOnTop(!model_.onTop()); });
    connect(preciseKey_, &QAction::triggered, this, [this] { model_.setPreciseKey(!model_.preciseKey()); });
    connect(reset_, &QAction::triggered, this, [this] { model_.reset(); });
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_.get());
    // A primary click opens the same menu, as a status item's click does.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            menu_->popup(QCursor::pos());
        }
    });
    connect(&shown_, &ViewState::onTopChanged, this, [this] { onTop_->setChecked(shown_.onTop()); });
    connect(&shown_, &ViewState::menuTextChanged, this, &TrayItem::drawLabel);
    connect(&shown_, &ViewState::preciseKeyChanged, this, [this] { preciseKey_->setChecked(shown_.preciseKey()); });
    onTop_->setChecked(shown_.onTop());
    preciseKey_->setChecked(shown_.preciseKey());
    drawLabel();
    icon_->show();
}

TrayItem::~TrayItem() {
    // The icon refers to the menu: it goes first.
    delete icon_;
}

void TrayItem::drawLabel() {
    const QString label = shown_.menuText();
    icon_->setIcon(labelIcon(label));
    icon_->setToolTip(label);
}

// ---------------------------------------------------------------- start

bool displayAvailable(QString* reason) {
    // Platforms that need no display server (offscreen, vnc …), or Wayland
    // where it is asked for and there, are taken as they are; otherwise Qt
    // will go to X.
    const QStringList platforms = qEnvironmentVariable("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts);
    const bool wantsX = platforms.isEmpty() || platforms.contains(QStringLiteral("xcb"));
    const bool wayland =
        platforms.contains(QStringLiteral("wayland")) && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!wantsX || wayland) {
        return true;
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        *reason = QStringLiteral("no display (DISPLAY is not set)");
        return false;
    }
    // Qt aborts when it cannot reach the display; ask first.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!ok) {
        *reason = QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(display));
    }
    return ok;
}

int runApp(int argc, char** argv) {
    QString reason;
    if (!displayAvailable(&reason)) {
        std::cerr << "quelvo: " << reason.toStdString()
                  << "; the self-test (--selftest) and the snapshot (--snapshot DIR) work without one\n";
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quelvo"));
    registerQuelvoTypes();
    const QString sceneGraph = chooseSceneGraph();
    qCDebug(lcUi, "scene graph: %s", qUtf8Printable(sceneGraph));

    // A second quelvo would capture and analyse the same output again.
    if (SingleInstance::askRunningToShow()) {
        std::cout << "quelvo: already running; its window is shown\n";
        return 0;
    }
    SingleInstance instance;
    QString listenFailure;
    if (!instance.listen(&listenFailure)) {
        // Not worth refusing to start over: only a later start would miss it.
        qCWarning(lcUi, "later starts cannot find this one: %s", qUtf8Printable(listenFailure));
    }

    Model model;
    MainWindowHost window(model);
    QObject::connect(&instance, &SingleInstance::showRequested, &window, [&window] { window.show(); });
    std::unique_ptr<TrayItem> tray;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Closing the window leaves listening running behind the tray item.
        QApplication::setQuitOnLastWindowClosed(false);
        tray = std::make_unique<TrayItem>(model, window);
    } else {
        // Without a tray nothing could bring a closed window back.
        QApplication::setQuitOnLastWindowClosed(true);
    }
    if (!window.show()) {
        std::cerr << "quelvo: the window could not be loaded\n";
        return 1;
    }
    return QApplication::exec();
}

}  // namespace quelvo
