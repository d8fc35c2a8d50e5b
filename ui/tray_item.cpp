#include "ui/tray_item.h"

#include "model/model.h"
#include "tracks/track_keeper.h"
#include "ui/autostart.h"
#include "ui/desktop_traits.h"
#include "ui/log.h"
#include "ui/main_window_host.h"
#include "ui/tray_badge.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace quelvo {

TrayItem::TrayItem(Model& model, MainWindowHost& window, QObject* parent)
    : QObject(parent), model_(model), window_(window), shown_(model), menu_(std::make_unique<QMenu>()) {
    show_ = menu_->addAction(tr("Show Quelvo"));
    onTop_ = menu_->addAction(tr("Keep on top"));
    onTop_->setCheckable(true);
    preciseAnalysis_ = menu_->addAction(tr("Precise analysis"));
    preciseAnalysis_->setCheckable(true);
    startAtLogin_ = menu_->addAction(tr("Start at login"));
    startAtLogin_->setCheckable(true);
    reset_ = menu_->addAction(tr("Reset analysis"));
    menu_->addSeparator();
    quit_ = menu_->addAction(tr("Quit Quelvo"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    if (!windowsCanStayOnTop()) {
        onTop_->setEnabled(false);
        onTop_->setToolTip(whyNotOnTop());
        menu_->setToolTipsVisible(true);
    }

    connect(show_, &QAction::triggered, &window, [&window] { window.show(); });
    // The check item assigns the opposite of what the model holds, so the
    // tray menu and the window's menu can never disagree.
    connect(onTop_, &QAction::triggered, this, [this] { model_.setOnTop(!model_.onTop()); });
    connect(preciseAnalysis_, &QAction::triggered, this,
            [this] { model_.setPreciseAnalysis(!model_.preciseAnalysis()); });
    connect(startAtLogin_, &QAction::triggered, this, &TrayItem::setStartAtLoginTo);
    // The entry may change behind our back (removed by hand, switched off in
    // the desktop's settings): the menu shows what is on disk when it opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { startAtLogin_->setChecked(startsAtLogin()); });
    connect(reset_, &QAction::triggered, this, [this] { model_.reset(); });
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_.get());
    clickShowsWindow_ = trayIsStatusNotifier();
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) {
            return;
        }
        if (clickShowsWindow_) {
            window_.show();
        } else {
            menu_->popup(QCursor::pos());
        }
    });
    // Where windows cannot stay on top, neither does the check mark.
    const auto showOnTop = [this] { onTop_->setChecked(shown_.onTop() && windowsCanStayOnTop()); };
    connect(&shown_, &ViewState::onTopChanged, this, showOnTop);
    connect(&shown_, &ViewState::menuTextChanged, this, &TrayItem::drawLabel);
    connect(&shown_, &ViewState::preciseAnalysisChanged, this,
            [this] { preciseAnalysis_->setChecked(shown_.preciseAnalysis()); });
    showOnTop();
    preciseAnalysis_->setChecked(shown_.preciseAnalysis());
    startAtLogin_->setChecked(startsAtLogin());
    drawLabel();
    icon_->show();
}

TrayItem::~TrayItem() {
    // The icon refers to the menu: it goes first.
    delete icon_;
}

void TrayItem::drawLabel() {
    const QString label = shown_.menuText();
    icon_->setIcon(trayBadge(label));
    const QString track = keeper_ ? keeper_->trackText() : QString();
    icon_->setToolTip(track.isEmpty() ? label : label + QStringLiteral("\n") + track);
}

void TrayItem::followTracks(TrackKeeper& keeper) {
    keeper_ = &keeper;
    // After "Reset analysis", before the separator and "Quit".
    QAction* before = menu_->actions().value(menu_->actions().indexOf(reset_) + 1);
    recent_ = new QMenu(tr("Recent tracks"), menu_.get());
    menu_->insertMenu(before, recent_);
    clearRecent_ = new QAction(tr("Clear recent tracks"), menu_.get());
    menu_->insertAction(before, clearRecent_);
    rememberTracks_ = new QAction(tr("Remember tracks"), menu_.get());
    rememberTracks_->setCheckable(true);
    rememberTracks_->setChecked(keeper.remembers());
    menu_->insertAction(before, rememberTracks_);
    // The file is the list: read when the list opens, so it shows what
    // another instance or a cleared file left.
    connect(recent_, &QMenu::aboutToShow, this, &TrayItem::listRecentTracks);
    connect(clearRecent_, &QAction::triggered, this, [this] {
        QString error;
        if (!keeper_->history().clear(&error)) {
            qCWarning(lcUi, "recent tracks: %s", qUtf8Printable(error));
        }
    });
    connect(rememberTracks_, &QAction::triggered, this, [this](bool on) { keeper_->setRemembers(on); });
    connect(&keeper, &TrackKeeper::trackChanged, this, &TrayItem::drawLabel);
    listRecentTracks();
    drawLabel();
}

void TrayItem::listRecentTracks() {
    constexpr int SHOWN = 10;
    recent_->clear();
    const std::vector<HistoryEntry> entries = keeper_->history().read(SHOWN);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const QString line = recentLine(*it);
        // An ampersand would mark a shortcut key instead of showing.
        QAction* a = recent_->addAction(QString(line).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(a, &QAction::triggered, this, [line] { QGuiApplication::clipboard()->setText(line); });
    }
    if (entries.empty()) {
        recent_->addAction(tr("No tracks yet"))->setEnabled(false);
    }
    clearRecent_->setEnabled(!entries.empty());
}

void TrayItem::setStartAtLoginTo(bool on) {
    // The file is the setting: the check shows what is on disk afterwards,
    // whether or not the change could be made.
    QString reason;
    if (!setStartAtLogin(on, &reason)) {
        qCWarning(lcUi, "start at login: %s", qUtf8Printable(reason));
    }
    startAtLogin_->setChecked(startsAtLogin());
}

}  // namespace quelvo
