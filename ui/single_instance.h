// One quelvo per user and session. The first one listens on a local socket; a
// later one asks it to show its window and leaves, so that the output is not
// captured and analysed twice.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

namespace quelvo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket, in XDG_RUNTIME_DIR: only there is it out of other users'
    // reach. Empty, with the reason in `whyNone`, when that is not set or is
    // not a directory of this user closed to everyone else; single instance
    // is then off.
    static QString socketPath(QString* whyNone = nullptr);

    // Asks a running instance to show its window. True once it confirmed,
    // within `timeoutMs` in all; false when none answers.
    static bool askRunningToShow(int timeoutMs = 3000);

    // Starts answering later instances. A socket left by an instance that
    // died is removed first; anything else in its place is left alone. False,
    // with the reason, if it cannot listen.
    bool listen(QString* reason);

signals:
    // A later instance asked for the window.
    void showRequested();

private:
    void acceptWaiting();
    void serve(QLocalSocket* peer);
    void warnOnce(const QString& message);

    QString path_;
    int listener_ = -1;
    // Held in reserve: when the process runs out of descriptors it makes
    // room to take a waiting connection off the queue and close it, which
    // would otherwise wake the listener again and again.
    int spare_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QList<QLocalSocket*> peers_;  // oldest first
    QList<QString> told_;
};

}  // namespace quelvo
