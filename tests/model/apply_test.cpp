#include "model/model.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QWindow>

#include <cmath>
#include <limits>

namespace quelvo {
namespace {

using Kind = Model::StatusKind;

KeyResult fSharpMinor() { return KeyResult{6, true, 9, false, 0.82}; }

ResultSnapshot workedExample() {
    ResultSnapshot s;
    s.key = fSharpMinor();
    s.bpm = BPMResult{124.0, true, 0.7};
    s.rms = 0.1f;
    s.silentSeconds = 0.0;
    s.tuningCents = -31.77;
    s.tuningConf = 0.6;
    s.chroma = {2.0, 1.0, 0.5, 0.2, 1.6, 0.4, 2.0, 0.3, 1.2, 1.4, 0.1, 0.8};
    return s;
}

ResultSnapshot quietNothing() {
    ResultSnapshot s;
    s.rms = 0.1f;
    return s;
}

// A model that behaves as if capture had started, with a clock the test moves.
struct Fixture {
    Model m;
    double now = 1000.0;
    Fixture() {
        m.setClock([this] { return now; });
        m.setCapturing(true);
    }
};

TEST(ModelApply, WorkedExampleFieldByField) {
    Fixture f;
    Model& m = f.m;
    m.apply(workedExample());
    EXPECT_EQ(m.tuneCents(), -31.77);
    EXPECT_EQ(m.tuneText(), "A = 432.0 Hz");
    EXPECT_EQ(m.tuneSub(), "F\u266Fm \u221232\u00A2  =  Fm +68\u00A2");
    EXPECT_EQ(m.tuneHz(), "432");
    EXPECT_EQ(m.tuneCentsText(), "\u221231.8 cents");
    EXPECT_FLOAT_EQ(m.level(), 0.4f);
    EXPECT_FALSE(m.showPermissionHint());
    EXPECT_EQ(m.status(), "Listening");
    EXPECT_EQ(m.statusKind(), Kind::Listening);
    EXPECT_EQ(m.chroma(), (QList<double>{1.0, 0.5, 0.25, 0.1, 0.8, 0.2, 1.0, 0.15, 0.6, 0.7, 0.05, 0.4}));
    EXPECT_EQ(m.keyText(), "F\u266Fm");
    EXPECT_EQ(m.keySub(), "F\u266F minor \u00B7 11A  \u00B7  alt A");
    EXPECT_EQ(m.keyConf(), 0.82);
    EXPECT_EQ(m.camelotText(), "11A");
    EXPECT_EQ(m.altText(), "alt: A \u00B7 11B");
    EXPECT_EQ(m.scale(), (QList<int>{6, 8, 9, 11, 1, 2, 4}));
    EXPECT_EQ(m.bpmText(), "124");
    EXPECT_EQ(m.bpmSub(), "124 BPM \u00B7 stable");
    EXPECT_EQ(m.bpmConf(), 0.7);
    EXPECT_EQ(m.bpmValue(), "124");
    EXPECT_TRUE(m.bpmStable());
    EXPECT_EQ(m.menuText(), "F\u266Fm 11A \u00B7 124");

    // The next snapshot has neither key nor tempo: hold both.
    m.apply(quietNothing());
    EXPECT_EQ(m.keyText(), "F\u266Fm");
    EXPECT_EQ(m.keySub(), "updating\u2026");
    EXPECT_EQ(m.keyConf(), 0.0);
    EXPECT_EQ(m.camelotText(), "11A");
    EXPECT_EQ(m.scale(), (QList<int>{6, 8, 9, 11, 1, 2, 4}));
    EXPECT_EQ(m.bpmText(), "124");
    EXPECT_EQ(m.bpmValue(), "124");
    EXPECT_EQ(m.bpmSub(), "124 BPM \u00B7 updating\u2026");
    EXPECT_EQ(m.bpmConf(), 0.0);
    EXPECT_FALSE(m.bpmStable());
    EXPECT_EQ(m.status(), "Analyzing\u2026");
    EXPECT_EQ(m.statusKind(), Kind::Analyzing);
    EXPECT_EQ(m.tuneText(), "A = 432.0 Hz");  // the last tuning stays
    EXPECT_EQ(m.chroma()[0], 1.0);            // all-zero chroma keeps the bars
}

TEST(ModelApply, KeyWithoutTempoAndTempoWithoutKey) {
    {
        Fixture f;
        ResultSnapshot s = quietNothing();
        s.key = fSharpMinor();
        f.m.apply(s);
        EXPECT_EQ(f.m.keyText(), "F\u266Fm");
        EXPECT_EQ(f.m.bpmText(), "\u2014");
        EXPECT_EQ(f.m.bpmValue(), "\u2014");
        EXPECT_EQ(f.m.menuText(), "F\u266Fm \u00B7 \u2026");
    }
    {
        Fixture f;
        ResultSnapshot s = quietNothing();
        s.bpm = BPMResult{97.3, false, 0.4};
        f.m.apply(s);
        EXPECT_EQ(f.m.bpmText(), "97");
        EXPECT_EQ(f.m.bpmValue(), "97.3");
        EXPECT_EQ(f.m.bpmSub(), "97.3 BPM \u00B7 settling\u2026");
        EXPECT_FALSE(f.m.bpmStable());
        EXPECT_EQ(f.m.menuText(), "\u266A \u2014");
        EXPECT_EQ(f.m.keyText(), "\u2014");
        EXPECT_EQ(f.m.keySub(), "");
        EXPECT_TRUE(f.m.scale().isEmpty());
        EXPECT_EQ(f.m.status(), "Listening");
    }
}

// The precise key publishes a tonality figure: a snapshot with one and no key
// says the sound has no key, which shows as before any key; without the
// figure (the standard key, or the precise one before its first frames) a
// missing key is held as always.
TEST(ModelApply, NoKeyBesideATonalityFigureShowsNoneInsteadOfHolding) {
    Fixture f;
    Model& m = f.m;
    ResultSnapshot music = workedExample();
    music.tonality = 0.6;
    m.apply(music);
    EXPECT_EQ(m.keyText(), "F\u266Fm");

    ResultSnapshot speech = workedExample();
    speech.key.reset();
    speech.tonality = 0.01;
    m.apply(speech);
    EXPECT_EQ(m.keyText(), "\u2014");
    EXPECT_EQ(m.keySub(), "");
    EXPECT_EQ(m.keyConf(), 0.0);
    EXPECT_EQ(m.camelotText(), "");
    EXPECT_EQ(m.altText(), "");
    EXPECT_TRUE(m.scale().isEmpty());
    EXPECT_EQ(m.menuText(), "\u266A \u2014");
    EXPECT_FALSE(m.lastKey().has_value());
    EXPECT_EQ(m.tuneSub(), "32 cents flat");  // the tuning label loses the key too
    EXPECT_EQ(m.bpmText(), "124");            // the tempo is not the key's business

    m.apply(speech);  // and stays so
    EXPECT_EQ(m.keyText(), "\u2014");

    m.apply(music);  // music again: the key at once
    EXPECT_EQ(m.keyText(), "F\u266Fm");
    EXPECT_EQ(m.keySub(), "F\u266F minor \u00B7 11A  \u00B7  alt A");
    EXPECT_EQ(m.keyConf(), 0.82);
    EXPECT_EQ(m.scale(), (QList<int>{6, 8, 9, 11, 1, 2, 4}));
    EXPECT_EQ(m.menuText(), "F\u266Fm 11A \u00B7 124");

    ResultSnapshot gap = quietNothing();  // no figure: held as before
    m.apply(gap);
    EXPECT_EQ(m.keyText(), "F\u266Fm");
    EXPECT_EQ(m.keySub(), "updating\u2026");
}

TEST(ModelApply, TempoMultiplier) {
    struct Case {
        double value;
        double mul;
        const char* bpmText;
        const char* bpmValue;
        const char* menuNumber;
    };
    const double huge = std::pow(2.0, 60);
    const Case cases[] = {
        {61.5, 2.0, "123", "123", "123"},
        {125.0, 0.5, "63", "62.5", "63"},
        // Far beyond a 64-bit integer: the digits of the rounded double.
        {120.0, huge, "138350580552821637120", "138350580552821637120", "138350580552821637120"},
        {120.0, std::numeric_limits<double>::infinity(), "inf", "inf", "inf"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.m.setTempoMul(c.mul);
        ResultSnapshot s = quietNothing();
        s.key = fSharpMinor();
        s.bpm = BPMResult{c.value, true, 0.9};
        f.m.apply(s);
        EXPECT_EQ(f.m.bpmText(), c.bpmText) << c.mul;
        EXPECT_EQ(f.m.bpmValue(), c.bpmValue) << c.mul;
        EXPECT_EQ(f.m.menuText(), QString("F\u266Fm 11A \u00B7 ") + c.menuNumber) << c.mul;
        EXPECT_EQ(f.m.tempoMul(), c.mul);  // apply never writes it
    }
}

TEST(ModelApply, TuningTexts) {
    struct Case {
        double cents;
        double conf;
        bool withKey;
        const char* centsText;
        const char* sub;
    };
    const Case cases[] = {
        {0.04, 0.9, false, "in tune", "in tune with A=440"},
        {-0.05, 0.9, false, "\u22120.1 cents", "in tune with A=440"},
        {15.67, 0.9, false, "+15.7 cents", "16 cents sharp"},
        {15.67, 0.2, false, "+15.7 cents", "16 cents sharp \u00B7 unsure"},
        {15.67, std::numeric_limits<double>::quiet_NaN(), false, "+15.7 cents", "16 cents sharp"},
        {-42.0, 0.9, true, "\u221242.0 cents", "F\u266Fm \u221242\u00A2  =  Fm +58\u00A2"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ResultSnapshot s = quietNothing();
        s.tuningCents = c.cents;
        s.tuningConf = c.conf;
        if (c.withKey) {
            s.key = fSharpMinor();
        }
        f.m.apply(s);
        EXPECT_EQ(f.m.tuneCentsText(), c.centsText) << c.cents;
        EXPECT_EQ(f.m.tuneSub(), c.sub) << c.cents << " conf " << c.conf;
    }
}

TEST(ModelApply, TuningLabelUsesTheHeldKeyAndStaysWithoutNewEstimates) {
    Fixture f;
    ResultSnapshot s = quietNothing();
    s.key = fSharpMinor();
    f.m.apply(s);
    ResultSnapshot tuningOnly = quietNothing();
    tuningOnly.tuningCents = 17.0;
    tuningOnly.tuningConf = 0.9;
    f.m.apply(tuningOnly);
    EXPECT_EQ(f.m.tuneSub(), "F\u266Fm +17\u00A2  =  Gm \u221283\u00A2");
    f.m.apply(quietNothing());  // no tuning now: the last one stays
    EXPECT_EQ(f.m.tuneText(), "A = 444.3 Hz");
    EXPECT_EQ(f.m.tuneHz(), "444.3");

    Fixture fresh;
    fresh.m.setTuneText("stale");
    fresh.m.apply(quietNothing());  // nothing known at all: the placeholder
    EXPECT_EQ(fresh.m.tuneText(), "A = \u2014");
    EXPECT_EQ(fresh.m.tuneSub(), "");
}

TEST(ModelApply, SilenceStatusDependsOnAKeyHeardBefore) {
    Fixture f;
    ResultSnapshot silent = quietNothing();
    silent.silentSeconds = 1.5;
    f.m.apply(silent);
    EXPECT_EQ(f.m.status(), "Waiting for audio");
    EXPECT_EQ(f.m.statusKind(), Kind::Waiting);
    ResultSnapshot withKey = quietNothing();
    withKey.key = fSharpMinor();
    f.m.apply(withKey);
    EXPECT_EQ(f.m.status(), "Listening");
    f.m.apply(silent);
    EXPECT_EQ(f.m.status(), "Paused");
    EXPECT_EQ(f.m.statusKind(), Kind::Waiting);
    silent.silentSeconds = 1.0;  // not more than a second yet
    f.m.apply(silent);
    EXPECT_EQ(f.m.statusKind(), Kind::Analyzing);
}

TEST(ModelApply, AFailedCaptureKeepsItsStatusWhileOldResultsArrive) {
    Fixture f;
    f.m.setCapturing(false);
    f.m.setStatus("No audio access");
    f.m.setStatusKind(Kind::Error);
    f.m.apply(workedExample());
    EXPECT_EQ(f.m.keyText(), "F\u266Fm");
    EXPECT_EQ(f.m.bpmText(), "124");
    EXPECT_EQ(f.m.status(), "No audio access");
    EXPECT_EQ(f.m.statusKind(), Kind::Error);
}

TEST(ModelApply, PermissionHintAfterFourSecondsWithoutSound) {
    Fixture f;
    ResultSnapshot quiet;
    quiet.rms = 0.0005f;  // not above the threshold
    f.now += 4.0;
    f.m.apply(quiet);
    EXPECT_FALSE(f.m.showPermissionHint());
    f.now += 0.01;
    f.m.apply(quiet);
    EXPECT_TRUE(f.m.showPermissionHint());
    f.m.apply(quiet);
    EXPECT_TRUE(f.m.showPermissionHint());
    ResultSnapshot audible;
    audible.rms = 0.0006f;
    f.m.apply(audible);
    EXPECT_FALSE(f.m.showPermissionHint());
    f.now += 60.0;
    f.m.apply(quiet);  // heard once: never asks again in this run
    EXPECT_FALSE(f.m.showPermissionHint());
}

TEST(ModelApply, LevelIsFourTimesRmsUpToOne) {
    Fixture f;
    for (const auto& [rms, level] : {std::pair{0.05f, 0.2f}, std::pair{0.3f, 1.0f}, std::pair{0.0f, 0.0f}}) {
        ResultSnapshot s;
        s.rms = rms;
        f.m.apply(s);
        EXPECT_FLOAT_EQ(f.m.level(), level);
    }
}

TEST(ModelFields, InitialValues) {
    Model m;
    EXPECT_EQ(m.keyText(), "\u2014");
    EXPECT_EQ(m.bpmText(), "\u2014");
    EXPECT_EQ(m.bpmValue(), "\u2014");
    EXPECT_EQ(m.tuneText(), "A = \u2014");
    EXPECT_EQ(m.menuText(), "\u266A \u2014");
    EXPECT_EQ(m.status(), "Starting\u2026");
    EXPECT_EQ(m.statusKind(), Kind::Waiting);
    for (const QString& empty :
         {m.keySub(), m.bpmSub(), m.tuneSub(), m.camelotText(), m.altText(), m.tuneHz(), m.tuneCentsText()}) {
        EXPECT_TRUE(empty.isEmpty());
    }
    EXPECT_EQ(m.chroma(), QList<double>(12, 0.0));
    EXPECT_TRUE(m.scale().isEmpty());
    EXPECT_EQ(m.tempoMul(), 1.0);
    EXPECT_FALSE(m.tuneCents().has_value());
    EXPECT_FALSE(m.tuneCentsVariant().isValid());
    EXPECT_FALSE(m.capturing());
    EXPECT_FALSE(m.onTop());
    EXPECT_FALSE(m.hasTimer());
}

TEST(ModelFields, EveryAssignmentAnnouncesItselfOnce) {
    Model m;
    int emitted = 0;
    QObject::connect(&m, &Model::changed, [&] { ++emitted; });
    const QMetaObject* meta = m.metaObject();
    int published = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        ASSERT_TRUE(p.hasNotifySignal()) << p.name();
        ++published;
        if (!p.isWritable()) {
            continue;
        }
        emitted = 0;
        ASSERT_TRUE(p.write(&m, p.read(&m))) << p.name();  // the same value again
        EXPECT_EQ(emitted, 1) << p.name();
    }
    EXPECT_EQ(published, 26);  // the 25 display fields and the key estimator choice
    emitted = 0;
    m.setTuneCents(std::nullopt);
    EXPECT_EQ(emitted, 1);
}

TEST(ModelFields, ChromaAlwaysHoldsTwelveValues) {
    Model m;
    m.setChroma({1.0, 2.0});
    EXPECT_EQ(m.chroma().size(), 12);
}

TEST(ModelFields, ResetClearsTextsButNotStatus) {
    Fixture f;
    f.m.setTempoMul(4.0);
    f.m.apply(workedExample());
    f.m.reset();
    EXPECT_EQ(f.m.keyText(), "\u2014");
    EXPECT_EQ(f.m.bpmValue(), "\u2014");
    EXPECT_EQ(f.m.menuText(), "\u266A \u2014");
    EXPECT_EQ(f.m.tuneText(), "A = \u2014");
    EXPECT_FALSE(f.m.tuneCents().has_value());
    EXPECT_TRUE(f.m.scale().isEmpty());
    EXPECT_EQ(f.m.chroma(), QList<double>(12, 0.0));
    EXPECT_EQ(f.m.tempoMul(), 1.0);
    EXPECT_EQ(f.m.status(), "Listening");
    EXPECT_FALSE(f.m.lastKey().has_value());
    // A snapshot without estimates after a reset shows nothing held.
    f.m.apply(quietNothing());
    EXPECT_EQ(f.m.keyText(), "\u2014");
    EXPECT_EQ(f.m.bpmText(), "\u2014");
}

TEST(ModelOnTop, AppliesToVisibleOrdinaryWindowsOnly) {
    Model m;
    m.setOnTop(true);  // no visible windows: nothing to do, nothing breaks
    QWindow shown;
    shown.resize(100, 100);
    shown.show();
    QWindow hidden;
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.show();
    for (bool on : {true, false, false, true}) {
        m.setOnTop(on);
        EXPECT_EQ(shown.flags().testFlag(Qt::WindowStaysOnTopHint), on);
        EXPECT_FALSE(hidden.flags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(popup.flags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

TEST(ModelSnapshotMode, ActivateNeverStartsCapture) {
    Model m;
    m.setSnapshotMode(true);
    m.setKeyText("F#m");
    m.activate();
    EXPECT_EQ(m.starts(), 0);
    EXPECT_FALSE(m.hasTimer());
    EXPECT_EQ(m.keyText(), "F#m");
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
        f.m.setPreciseKey(c.precise);
        f.m.apply(workedExample());
        EXPECT_EQ(f.m.keyText(), "F\u266Fm") << c.name;
        ResultSnapshot other = workedExample();
        other.key = KeyResult{9, false, 6, true, 0.5};
        f.now += 0.15;
        f.m.apply(other);
        EXPECT_EQ(f.m.keyText(), c.afterFlicker) << c.name;
        f.now += KeySettler::HOLD_SECONDS;
        f.m.apply(other);
        EXPECT_EQ(f.m.keyText(), "A") << c.name << ": led long enough";
        f.m.reset();
        f.now += 0.15;
        f.m.apply(workedExample());
        EXPECT_EQ(f.m.keyText(), "F\u266Fm") << c.name << ": after a reset at once";
    }
}

}  // namespace
}  // namespace quelvo
