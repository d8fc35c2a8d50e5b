// What the views show, re-read from the model once per turn of the event loop.
//
// The model announces every assignment with its one changed() signal, on
// every poll whether or not anything changed. A ViewState takes a burst of
// those announcements as one: when the event loop's turn ends it compares the
// model's Display and settings with those it holds and notifies only the
// fields whose values really changed, each through its own signal. Bindings
// on it are therefore evaluated once per real change instead of once per
// assignment. The end of the turn is the event dispatcher's own signal, so a
// burst costs the loop no posted event and no extra wakeup. Read-only: views
// write to the model itself.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "model/model.h"

namespace quelvo {

class ViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The model to follow; set once. Its fields are read at once.
    Q_PROPERTY(quelvo::Model* model READ model WRITE setModel NOTIFY modelChanged)

    Q_PROPERTY(QString keyText READ keyText NOTIFY keyTextChanged)
    Q_PROPERTY(QString camelotText READ camelotText NOTIFY camelotTextChanged)
    Q_PROPERTY(QString altText READ altText NOTIFY altTextChanged)
    Q_PROPERTY(QString bpmValue READ bpmValue NOTIFY bpmValueChanged)
    Q_PROPERTY(bool bpmStable READ bpmStable NOTIFY bpmStableChanged)
    Q_PROPERTY(QString tuneHz READ tuneHz NOTIFY tuneHzChanged)
    Q_PROPERTY(QString tuneCentsText READ tuneCentsText NOTIFY tuneCentsTextChanged)
    Q_PROPERTY(QString tuneSub READ tuneSub NOTIFY tuneSubChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(quelvo::StatusKinds::StatusKind statusKind READ statusKind NOTIFY statusKindChanged)
    Q_PROPERTY(bool showPermissionHint READ showPermissionHint NOTIFY showPermissionHintChanged)
    Q_PROPERTY(QList<double> chroma READ chroma NOTIFY chromaChanged)
    Q_PROPERTY(QList<int> scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(bool onTop READ onTop NOTIFY onTopChanged)
    Q_PROPERTY(bool preciseAnalysis READ preciseAnalysis NOTIFY preciseAnalysisChanged)
    Q_PROPERTY(QString menuText READ menuText NOTIFY menuTextChanged)

public:
    explicit ViewState(QObject* parent = nullptr);
    // Follows `model` from the start.
    explicit ViewState(Model& model, QObject* parent = nullptr);

    Model* model() const { return model_; }
    void setModel(Model* model);

    QString keyText() const { return shown_.keyText; }
    QString camelotText() const { return shown_.camelotText; }
    QString altText() const { return shown_.altText; }
    QString bpmValue() const { return shown_.bpmValue; }
    bool bpmStable() const { return shown_.bpmStable; }
    QString tuneHz() const { return shown_.tuneHz; }
    QString tuneCentsText() const { return shown_.tuneCentsText; }
    QString tuneSub() const { return shown_.tuneSub; }
    QString status() const { return shown_.status; }
    StatusKind statusKind() const { return shown_.statusKind; }
    bool showPermissionHint() const { return shown_.showPermissionHint; }
    QList<double> chroma() const { return shown_.chroma; }
    QList<int> scale() const { return shown_.scale; }
    bool onTop() const { return onTop_; }
    bool preciseAnalysis() const { return preciseAnalysis_; }
    QString menuText() const { return shown_.menuText; }

    // Whether anybody can see what follows this state (true at first). While
    // nobody can (a window closed, minimised or covered), the model is not
    // re-read and bindings on it rest; seeing again re-reads it at once.
    bool seen() const { return seen_; }
    void setSeen(bool seen);

signals:
    void modelChanged();
    void keyTextChanged();
    void camelotTextChanged();
    void altTextChanged();
    void bpmValueChanged();
    void bpmStableChanged();
    void tuneHzChanged();
    void tuneCentsTextChanged();
    void tuneSubChanged();
    void statusChanged();
    void statusKindChanged();
    void showPermissionHintChanged();
    void chromaChanged();
    void scaleChanged();
    void onTopChanged();
    void preciseAnalysisChanged();
    void menuTextChanged();

private:
    // Marks the current burst of announcements for one refresh.
    void modelAnnounced();
    // Where the loop's turn ends: refreshes when a burst is pending.
    void turnEnded();
    // Reads the model and notifies what differs.
    void refresh();

    QPointer<Model> model_;
    bool refreshPending_ = false;
    bool followsTurns_ = false;
    bool seen_ = true;

    Display shown_;
    bool onTop_ = false;
    bool preciseAnalysis_ = false;
};

}  // namespace quelvo
