// The model's part in showing results: its clock, its capture state, its
// settings and its reset around the display (tests/model/display_test.cpp).
#include "model/model.h"
#include "tests/model/records.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

namespace quelvo {
namespace {

using Kind = Model::StatusKind;

using test::fSharpMinor;
using test::quietNothing;
using test::workedExample;

// A model that behaves as if capture had started, with a clock the test moves.
struct Fixture {
    Model m;
    double now = 1000.0;
    Fixture() {
        // The lambda captures this, so moving now is enough to move the model's time. Model is a
        // QObject, so a Fixture can be neither copied nor moved, and the pointer stays valid for
        // as long as the model lives.
        m.setClock([this] { return now; });
        // Takes the place of activate(), so no sound server is needed. The hint test moves now
        // before its first apply and still counts from 1000.0, so the model must have its starting
        // time by the end of this constructor.
        m.setCapturing(true);
    }
};

TEST(ModelApply, ShowsTheResultsWithTheMultiplierAndHoldsThem) {
    Fixture f;
    f.m.setTempoMul(2.0);
    f.m.apply(workedExample());
    EXPECT_EQ(f.m.display().keyText, "F\u266Fm");
    // 124 times the multiplier 2.0. The multiplier reaches the texts only: lastBPM() below still
    // holds 124.0.
    EXPECT_EQ(f.m.display().bpmValue, "248");
    EXPECT_EQ(f.m.display().menuText, "F\u266Fm 11A \u00B7 248");
    EXPECT_EQ(f.m.display().status, "Listening");
    EXPECT_EQ(f.m.tempoMul(), 2.0);  // apply never writes it
    f.m.apply(quietNothing());
    EXPECT_EQ(f.m.display().keyText, "F\u266Fm");
    EXPECT_EQ(f.m.lastKey(), fSharpMinor());
    EXPECT_EQ(f.m.lastBPM(), (BPMResult{124.0, true, 0.7}));
    EXPECT_EQ(f.m.standing().tuningCents, -31.77);  // held: the analyzer has none
}

TEST(ModelApply, AFailedCaptureKeepsItsStatusWhileOldResultsArrive) {
    Fixture f;
    f.m.setCapturing(false);
    Display failed = f.m.display();
    failed.status = "No audio access";
    failed.statusKind = Kind::Error;
    // setDisplay takes a whole display, so the failure is written into a copy of the current one
    // and the other fields keep their values.
    f.m.setDisplay(failed);
    f.m.apply(workedExample());
    EXPECT_EQ(f.m.display().keyText, "F\u266Fm");
    EXPECT_EQ(f.m.display().bpmValue, "124");
    EXPECT_EQ(f.m.display().status, "No audio access");
    EXPECT_EQ(f.m.display().statusKind, Kind::Error);
}

TEST(ModelApply, PermissionHintAfterFourSecondsWithoutSound) {
    Fixture f;
    ResultSnapshot quiet;
    quiet.rms = 0.0005f;  // not above the threshold
    // Exactly four seconds are not enough. The hint needs more than that, which the 0.01 added
    // below provides.
    f.now += 4.0;
    f.m.apply(quiet);
    EXPECT_FALSE(f.m.display().showPermissionHint);
    f.now += 0.01;
    f.m.apply(quiet);
    EXPECT_TRUE(f.m.display().showPermissionHint);
    f.m.apply(quiet);
    EXPECT_TRUE(f.m.display().showPermissionHint);
    ResultSnapshot audible;
    // Just above the threshold of 0.0005. One such record is enough to take the hint away.
    audible.rms = 0.0006f;
    f.m.apply(audible);
    EXPECT_FALSE(f.m.display().showPermissionHint);
    f.now += 60.0;
    f.m.apply(quiet);  // heard once: never asks again in this run
    EXPECT_FALSE(f.m.display().showPermissionHint);
}

TEST(ModelFields, InitialValues) {
    Model m;
    EXPECT_EQ(m.display(), Display());
    const Display& d = m.display();
    EXPECT_EQ(d.keyText, "\u2014");
    EXPECT_EQ(d.bpmValue, "\u2014");
    EXPECT_EQ(d.menuText, "\u266A \u2014");
    EXPECT_EQ(d.status, "Starting\u2026");
    EXPECT_EQ(d.statusKind, Kind::Waiting);
    for (const QString& empty : {d.tuneSub, d.camelotText, d.altText, d.tuneHz, d.tuneCentsText}) {
        EXPECT_TRUE(empty.isEmpty());
    }
    // The round brackets matter: they make twelve zeros, while braces would make a list of the two
    // values 12 and 0.
    EXPECT_EQ(d.chroma, QList<double>(12, 0.0));
    EXPECT_TRUE(d.scale.isEmpty());
    EXPECT_EQ(m.tempoMul(), 1.0);
    EXPECT_FALSE(m.standing().tuningCents.has_value());
    EXPECT_FALSE(m.capturing());
    EXPECT_FALSE(m.onTop());
    EXPECT_FALSE(m.hasTimer());
}

TEST(ModelFields, EveryAssignmentAnnouncesItselfOnce) {
    Model m;
    int emitted = 0;
    QObject::connect(&m, &Model::changed, [&] { ++emitted; });
    const QMetaObject* meta = m.metaObject();
    QStringList published;
    // Starting at propertyOffset() leaves out what QObject itself declares, such as objectName, so
    // the list compared below holds Model's own properties in their order of declaration.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        ASSERT_TRUE(p.hasNotifySignal()) << p.name();
        ASSERT_TRUE(p.isWritable()) << p.name();
        published << p.name();
        emitted = 0;
        // The setters announce an assignment even when nothing changes, so a listener must not
        // take the signal as proof of a new value.
        ASSERT_TRUE(p.write(&m, p.read(&m))) << p.name();  // the same value again
        EXPECT_EQ(emitted, 1) << p.name();
    }
    // The settings the views write; what they show is the display.
    EXPECT_EQ(published, (QStringList{"tempoMul", "onTop", "preciseAnalysis"}));
    // The display is not a property, so the loop above did not reach it. Its setter keeps the same
    // rule.
    emitted = 0;
    m.setDisplay(m.display());
    EXPECT_EQ(emitted, 1);
}

TEST(ModelFields, ChromaAlwaysHoldsTwelveValues) {
    Model m;
    Display d = m.display();
    // A list of the wrong length is not padded to 1.0, 2.0 and ten zeros: neither value gets
    // through.
    d.chroma = {1.0, 2.0};
    d.keyText = "C";
    m.setDisplay(d);
    EXPECT_EQ(m.display().chroma, QList<double>(12, 0.0));
    EXPECT_EQ(m.display().keyText, "C");  // the rest is taken
}

TEST(ModelFields, ResetClearsTextsButNotStatus) {
    Fixture f;
    // Moved away from its default of 1.0, so that the check after reset() can tell a restored
    // multiplier from an untouched one.
    f.m.setTempoMul(4.0);
    f.m.apply(workedExample());
    f.m.reset();
    EXPECT_EQ(f.m.display().keyText, "\u2014");
    EXPECT_EQ(f.m.display().bpmValue, "\u2014");
    EXPECT_EQ(f.m.display().menuText, "\u266A \u2014");
    EXPECT_EQ(f.m.display().tuneSub, "");
    EXPECT_FALSE(f.m.standing().tuningCents.has_value());
    EXPECT_TRUE(f.m.display().scale.isEmpty());
    EXPECT_EQ(f.m.display().chroma, QList<double>(12, 0.0));
    EXPECT_EQ(f.m.tempoMul(), 1.0);
    EXPECT_EQ(f.m.display().status, "Listening");
    EXPECT_FALSE(f.m.lastKey().has_value());
    // A snapshot without estimates after a reset shows nothing held.
    f.m.apply(quietNothing());
    EXPECT_EQ(f.m.display().keyText, "\u2014");
    EXPECT_EQ(f.m.display().bpmValue, "\u2014");
}

TEST(ModelSnapshotMode, ActivateNeverStartsCapture) {
    Model m;
    // Has to come before activate(), because that is the call which would otherwise start capture
    // and the timer.
    m.setSnapshotMode(true);
    Display d;
    d.keyText = "F#m";
    m.setDisplay(d);
    m.activate();
    EXPECT_EQ(m.starts(), 0);
    EXPECT_FALSE(m.hasTimer());
    EXPECT_EQ(m.display().keyText, "F#m");
}

// The precise key is shown steadied, the standard one as estimated; a reset
// lets the next key show at once.
TEST(ModelApply, ThePreciseKeyShownWaitsForAnotherKeyToLead) {
    struct Case {
        const char* name;
        bool precise;
        const char* afterFlicker;  // key text right after the estimate turns to A major
    };
    const Case cases[] = {{"precise", true, "F\u266Fm"}, {"standard", false, "A"}};
    for (const Case& c : cases) {
        Fixture f;
        f.m.setPreciseAnalysis(c.precise);
        f.m.apply(workedExample());
        EXPECT_EQ(f.m.display().keyText, "F\u266Fm") << c.name;
        ResultSnapshot other = workedExample();
        // The tonic counts semitones up from C, so 9 is A, and false makes it major.
        other.key = KeyResult{9, false, 6, true, 0.5};
        // Shorter than the hold time, so in the precise case A has only begun to lead, while the
        // standard case shows it in this same apply.
        f.now += 0.15;
        f.m.apply(other);
        EXPECT_EQ(f.m.display().keyText, c.afterFlicker) << c.name;
        // A has now led for the full hold time since the apply above, and reaching that time is
        // enough.
        f.now += KeySettler::HOLD_SECONDS;
        f.m.apply(other);
        EXPECT_EQ(f.m.display().keyText, "A") << c.name << ": led long enough";
        // Without the reset the precise case would still show A below, as F sharp minor would
        // first have to lead for the hold time.
        f.m.reset();
        f.now += 0.15;
        f.m.apply(workedExample());
        EXPECT_EQ(f.m.display().keyText, "F\u266Fm") << c.name << ": after a reset at once";
    }
}

}  // namespace
}  // namespace quelvo
