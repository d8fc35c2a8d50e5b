// Whether an X11 window is fully covered by other windows.
//
// Qt counts a mapped window as exposed even when other windows hide all of
// it, so drawing goes on that nobody sees. The X server tells a window when
// its visibility changes, once the window asks for it; this watcher asks and
// listens. On other platforms, or before the window exists, nothing is ever
// obscured.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace quelvo {

class WindowObscured : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches `window`, which must already have its native window.
    explicit WindowObscured(QWindow& window, QObject* parent = nullptr);
    ~WindowObscured() override;

    bool obscured() const { return obscured_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void obscuredChanged();

private:
    QPointer<QWindow> window_;
    quint32 id_ = 0;  // the native window, 0 when not on X11
    bool obscured_ = false;
};

}  // namespace quelvo
