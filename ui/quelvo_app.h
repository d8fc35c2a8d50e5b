// The application as the user knows it: one frameless main window showing
// ContentView, and a tray item whose label summarises key and tempo and
// whose menu shows the window, keeps it on top, resets the analysis and quits.
#pragma once

#include <QObject>
#include <QIcon>
#include <QPointer>

#include <memory>

#include "ui/view_state.h"

class QAction;
class QMenu;
#include <QQuickView>
class QSystemTrayIcon;

namespace quelvo {

class Model;

// The one main window. Closing it destroys the view (the model and its
// capture go on); show() makes a new one when needed and brings it forward.
class MainWindowHost : public QObject {
    Q_OBJECT
public:
    explicit MainWindowHost(Model& model, QObject* parent = nullptr);
    ~MainWindowHost() override;

    // Shows the window (re-creating it after it was closed), raises it and
    // gives it the keyboard. False if the view could not be loaded.
    bool show();
    // The current window, or null while it is closed.
    QQuickView* view() const { return view_; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool create();
    void fitToContent();

    Model& model_;
    ViewState shown_;
    QPointer<QQuickView> view_;
};

// The tray item: icon and tooltip carry the model's menuText.
class TrayItem : public QObject {
    Q_OBJECT
public:
    TrayItem(Model& model, MainWindowHost& window, QObject* parent = nullptr);
    ~TrayItem() override;

    QSystemTrayIcon* icon() const { return icon_; }
    QMenu* menu() const { return menu_.get(); }
    QAction* showAction() const { return show_; }
    QAction* onTopAction() const { return onTop_; }
    QAction* preciseKeyAction() const { return preciseKey_; }
    QAction* resetAction() const { return reset_; }
    QAction* quitAction() const { return quit_; }

private:
    void drawLabel();

    Model& model_;
    ViewState shown_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QAction* show_ = nullptr;
    QAction* onTop_ = nullptr;
    QAction* preciseKey_ = nullptr;
    QAction* reset_ = nullptr;
    QAction* quit_ = nullptr;
};

// Draws a tray label into an icon: the text on up to two lines, as large as fits.
QIcon labelIcon(const QString& label);

// Whether a graphical display can be reached; otherwise a one-line reason.
bool displayAvailable(QString* reason);

// The plain start: returns the application's exit status.
int runApp(int argc, char** argv);

}  // namespace quelvo
