#pragma once

#include <QObject>

#include <memory>

namespace quelvo {

// Tells the main thread when capture should follow the sound server: when the
// default sink changes, when the server is back after it went away (a
// restarted server invalidates every stream), and when a sink appears (a
// capture that found no sink can try again). Keeps one connection of its own
// open for this, on its own thread, and waits for the server's events, so it
// costs nothing while nothing changes. When the server goes away it tries a
// fresh connection at most once a second.
//
// Create and destroy it on the thread whose event loop should receive the
// signals (the main thread).
class DefaultOutputListener : public QObject {
    Q_OBJECT
public:
    explicit DefaultOutputListener(QObject* parent = nullptr);
    ~DefaultOutputListener() override;

signals:
    // The default sink is a different one, or the server came back.
    void defaultOutputChanged();
    // A new sink exists on the server.
    void sinkAppeared();
    // The listener has (re)connected and knows the current default sink; any
    // change from now on is reported.
    void serverConnected();

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

}  // namespace quelvo
