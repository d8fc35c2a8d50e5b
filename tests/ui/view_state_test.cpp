// The view state between the model and the views: one re-read per burst of
// the model's announcements, and notifications only for real changes.
#include "model/model.h"
#include "ui/view_state.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace quelvo {
namespace {

ResultSnapshot music() {
    ResultSnapshot s;
    s.key = KeyResult{6, true, 9, false, 0.82};
    s.bpm = BPMResult{124.0, true, 0.7};
    s.rms = 0.1f;
    s.tuningCents = -31.77;
    s.tuningConf = 0.6;
    s.chroma = {2.0, 1.0, 0.5, 0.2, 1.6, 0.4, 2.0, 0.3, 1.2, 1.4, 0.1, 0.8};
    return s;
}

// One spy per notify signal of the view state's shown fields.
struct Notifications {
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    explicit Notifications(ViewState& v) {
        const QMetaObject* mo = v.metaObject();
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (p.hasNotifySignal() && QByteArray(p.name()) != "model") {
                spies.emplace_back(QString::fromLatin1(p.name()), std::make_unique<QSignalSpy>(&v, p.notifySignal()));
            }
        }
    }
    // "name×count" for every field notified since the last call.
    QStringList take() {
        QStringList out;
        for (auto& [name, spy] : spies) {
            if (spy->count() > 0) {
                out << name + QStringLiteral("\u00D7") + QString::number(spy->count());
            }
            spy->clear();
        }
        return out;
    }
};

struct Fixture {
    Model m;
    double now = 1000.0;
    ViewState v{m};
    Fixture() {
        m.setClock([this] { return now; });
        m.setCapturing(true);
    }
};

TEST(ViewState, PollsThatChangeNothingNotifyNothing) {
    Fixture f;
    Notifications n(f.v);
    f.m.apply(music());
    QCoreApplication::processEvents();
    EXPECT_FALSE(n.take().isEmpty()) << "the first poll changes what is shown";
    EXPECT_EQ(f.v.keyText(), "F\u266Fm");
    for (int poll = 0; poll < 5; ++poll) {
        f.m.apply(music());  // some 25 announcements, every value as before
        QCoreApplication::processEvents();
        EXPECT_EQ(n.take(), QStringList()) << "poll " << poll;
    }
}

TEST(ViewState, ABurstOfAnnouncementsIsOneUpdateOfWhatChanged) {
    Fixture f;
    f.m.apply(music());
    QCoreApplication::processEvents();
    Notifications n(f.v);
    ResultSnapshot faster = music();
    faster.bpm->value = 128.0;
    f.m.apply(faster);
    f.m.apply(faster);
    EXPECT_EQ(f.v.bpmValue(), "124") << "nothing before the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(n.take(), (QStringList{"bpmValue\u00D71", "menuText\u00D71"}));
    EXPECT_EQ(f.v.bpmValue(), "128");
    EXPECT_EQ(f.v.menuText(), "F\u266Fm 11A \u00B7 128");
}

TEST(ViewState, AHandlerOfOneFieldReadsTheWholeNewState) {
    Fixture f;
    QString keyWhenBarsChanged;
    QObject::connect(&f.v, &ViewState::chromaChanged, [&] { keyWhenBarsChanged = f.v.keyText(); });
    QObject::connect(&f.v, &ViewState::keyTextChanged, [&] { EXPECT_FALSE(f.v.scale().isEmpty()); });
    f.m.apply(music());
    QCoreApplication::processEvents();
    EXPECT_EQ(keyWhenBarsChanged, "F\u266Fm");
}

// A poll's burst is read when the loop's turn ends, not through an event of
// its own: an event posted per poll would cost the idle loop a second pass
// through its sources on every tick.
TEST(ViewState, ABurstIsReadWhenTheTurnEndsWithoutAnEventOfItsOwn) {
    struct CountEvents : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent*) override {
            ++count;
            return false;
        }
    } events;
    Fixture f;
    f.v.installEventFilter(&events);
    f.m.apply(music());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.v.keyText(), "F\u266Fm");
    EXPECT_EQ(events.count, 0);
}

}  // namespace
}  // namespace quelvo
