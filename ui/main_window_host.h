// The one main window: frameless, 340 wide, as tall as its content. Closing
// it destroys the view (the model and its capture go on); show() makes a new
// one when needed and brings it forward. Where the platform lets
// applications place windows (X11), the window reopens where it was last.
// The model and the window's own view states learn whether the window can
// be seen at all: closed, minimised or (on X11) wholly covered, it cannot.
// The window stays on top of others while the model's onTop is set: the
// host applies it when it makes the window and whenever onTop changes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QTimer>

#include "ui/view_state.h"

#include <memory>

namespace quelvo {

class Model;
class WindowObscured;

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
    void placeWhereItWas();
    void rememberPlace();
    void tellWhetherSeen();

    Model& model_;
    ViewState shown_;
    QPointer<QQuickView> view_;
    std::unique_ptr<WindowObscured> cover_;  // of the current view, once it has a native window
    // A drag moves the window many times; its place is written once it rests.
    QTimer placeSettled_;
};

}  // namespace quelvo
