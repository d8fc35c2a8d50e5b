// One quelvo per user and session. The first one listens on a local socket; a
// later one asks it to show its window and leaves, so that the output is not
// captured and analysed twice.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quelvo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);

    // The socket: in XDG_RUNTIME_DIR when that is set (per user and per
    // session), else in the temporary directory; the name carries the user id.
    static QString socketName();

    // Asks a running instance to show its window. True once it confirmed,
    // within `timeoutMs` in all; false when none answers.
    static bool askRunningToShow(int timeoutMs = 3000);

    // Starts answering later instances. A socket left by an instance that
    // died is removed first. False, with the reason, if it cannot listen.
    bool listen(QString* reason);

signals:
    // A later instance asked for the window.
    void showRequested();

private:
    QLocalServer server_;
};

}  // namespace quelvo
