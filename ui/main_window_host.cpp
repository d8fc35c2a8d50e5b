#include "ui/main_window_host.h"

#include "model/model.h"
#include "model/settings.h"
#include "ui/desktop_traits.h"
#include "ui/palette_facts.h"
#include "ui/quelvo_ui.h"
#include "ui/window_configurator.h"
#include "ui/window_obscured.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

namespace quelvo {

MainWindowHost::MainWindowHost(Model& model, QObject* parent) : QObject(parent), model_(model), shown_(model) {
    // Also while the window stays open: a session ended by a signal never
    // closes it.
    placeSettled_.setSingleShot(true);
    placeSettled_.setInterval(1000);
    connect(&placeSettled_, &QTimer::timeout, this, &MainWindowHost::rememberPlace);
    connect(&shown_, &ViewState::onTopChanged, this, [this] {
        if (view_) {
            configureWindow(*view_, shown_.onTop());
        }
    });
}

MainWindowHost::~MainWindowHost() {
    cover_.reset();
    // The filter must go first: deleting the view sends it events, and this
    // object is already half destroyed.
    if (view_) {
        rememberPlace();
        view_->removeEventFilter(this);
        delete view_;
    }
}

bool MainWindowHost::create() {
    auto* view = new QQuickView();
    view->setTitle(QStringLiteral("Quelvo"));
    view->setFlags(Qt::Window | Qt::FramelessWindowHint);
    view->setFlag(Qt::WindowStaysOnTopHint, model_.onTop());
    view->setColor(paletteFacts().bg);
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
    placeWhereItWas();
    view->installEventFilter(this);
    return true;
}

bool MainWindowHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Move && applicationPlacesWindows()) {
        placeSettled_.start();
    }
    if (watched == view_ && event->type() == QEvent::Expose) {
        if (!cover_ && view_->handle()) {
            cover_ = std::make_unique<WindowObscured>(*view_);
            connect(cover_.get(), &WindowObscured::obscuredChanged, this, &MainWindowHost::tellWhetherSeen);
        }
        // Read once the window has handled the event.
        QMetaObject::invokeMethod(this, &MainWindowHost::tellWhetherSeen, Qt::QueuedConnection);
    }
    // A closed window is gone for good; "Show Quelvo" makes a new one.
    if (watched == view_ && event->type() == QEvent::Close) {
        placeSettled_.stop();
        rememberPlace();
        cover_.reset();
        view_->deleteLater();
        view_ = nullptr;
        tellWhetherSeen();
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

void MainWindowHost::placeWhereItWas() {
    const std::optional<QPoint> place = storedWindowPosition();
    if (!place || !applicationPlacesWindows()) {
        return;
    }
    // Only wholly onto a screen that is still there: the window is moved by
    // its background alone, so a window partly off a monitor unplugged
    // since could be out of reach.
    const QRect frame(*place, view_->size());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(frame)) {
            view_->setPosition(*place);
            return;
        }
    }
}

void MainWindowHost::rememberPlace() {
    if (view_ && view_->isVisible() && applicationPlacesWindows()) {
        storeWindowPosition(view_->position());
    }
}

void MainWindowHost::tellWhetherSeen() {
    const bool seen = view_ && view_->isVisible() && view_->isExposed() && !(cover_ && cover_->obscured());
    model_.setWatched(seen);
    if (QQuickItem* root = view_ ? view_->rootObject() : nullptr) {
        for (ViewState* state : root->findChildren<ViewState*>()) {
            state->setSeen(seen);
        }
    }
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

}  // namespace quelvo
