// The tray item: a badge with the key, the tray label (key, Camelot code,
// tempo) as tooltip and title, and a menu that shows the window, keeps it on
// top, switches the precise analysis, starts Quelvo at login, resets the
// analysis and quits; with track following, it lists the recent tracks
// (choosing one copies its line), clears them, turns their recording off,
// and the tooltip names the track playing.
//
// On an XEmbed tray (X11) a primary click opens the menu at the pointer. A
// StatusNotifier host (KDE, waybar, GNOME's AppIndicator, XFCE; every tray on
// Wayland) opens the menu itself on a secondary click and cannot place one
// of ours, so there a primary click shows and raises the window, as the
// desktops' own convention has it.
#pragma once

#include <QObject>

#include <memory>

#include "ui/view_state.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quelvo {

class MainWindowHost;
class Model;
class TrackKeeper;

class TrayItem : public QObject {
    Q_OBJECT
public:
    TrayItem(Model& model, MainWindowHost& window, QObject* parent = nullptr);
    ~TrayItem() override;
    // Adds the recent tracks' items and names the followed track in the
    // tooltip. `keeper` must outlive this item.
    void followTracks(TrackKeeper& keeper);

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }
    QAction* showAction() const { return show_; }
    QAction* onTopAction() const { return onTop_; }
    QAction* preciseAnalysisAction() const { return preciseAnalysis_; }
    QAction* startAtLoginAction() const { return startAtLogin_; }
    QAction* resetAction() const { return reset_; }
    QAction* quitAction() const { return quit_; }
    QMenu* recentMenu() const { return recent_; }
    QAction* clearRecentAction() const { return clearRecent_; }
    QAction* rememberTracksAction() const { return rememberTracks_; }
    // Whether a primary click shows the window rather than the menu.
    bool clickShowsWindow() const { return clickShowsWindow_; }

private:
    void drawLabel();
    void setStartAtLoginTo(bool on);
    void listRecentTracks();

    Model& model_;
    MainWindowHost& window_;
    ViewState shown_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* show_ = nullptr;
    QAction* onTop_ = nullptr;
    QAction* preciseAnalysis_ = nullptr;
    QAction* startAtLogin_ = nullptr;
    QAction* reset_ = nullptr;
    QAction* quit_ = nullptr;
    TrackKeeper* keeper_ = nullptr;
    QMenu* recent_ = nullptr;
    QAction* clearRecent_ = nullptr;
    QAction* rememberTracks_ = nullptr;
    bool clickShowsWindow_ = false;
};

}  // namespace quelvo
