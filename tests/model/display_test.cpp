// What the display shows for each results record, from what came before it.
#include "model/display.h"
#include "tests/support/qt_print.h"
#include "tests/model/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

namespace quelvo {

// Field by field, for the failure messages.
void PrintTo(const Display& d, std::ostream* os) {
    // Generic, so that it serves both the scale and the chroma. QString::number prints a double
    // with six significant digits, so two chroma values that differ further down look alike in a
    // failure message although they compare unequal.
    const auto list = [](const auto& l) {
        QStringList parts;
        for (const auto& v : l) parts << QString::number(v);
        return "{" + parts.join(QStringLiteral(", ")).toStdString() + "}";
    };
    *os << "key " << d.keyText.toStdString() << " | camelot " << d.camelotText.toStdString() << " | alt "
        << d.altText.toStdString() << " | scale " << list(d.scale) << " | bpm " << d.bpmValue.toStdString()
        << (d.bpmStable ? " stable" : "") << " | hz " << d.tuneHz.toStdString() << " | cents "
        << d.tuneCentsText.toStdString() << " | tune " << d.tuneSub.toStdString() << " | menu "
        << d.menuText.toStdString() << " | status " << d.status.toStdString() << " (" << static_cast<int>(d.statusKind)
        << ")" << (d.showPermissionHint ? " | hint" : "") << " | level " << d.level << " | chroma " << list(d.chroma);
}

namespace {

using Kind = StatusKind;

using test::fSharpMinor;
using test::quietNothing;
using test::workedExample;

// Takes the record by value and returns the changed copy, so records can be built from one another
// without touching the one they started from.
ResultSnapshot with(ResultSnapshot s, const std::function<void(ResultSnapshot&)>& change) {
    change(s);
    return s;
}

// The precise key's music, and its speech: a tonality figure and no key.
const ResultSnapshot music = with(workedExample(), [](ResultSnapshot& s) { s.tonality = 0.6; });
// Only the key and the tonality differ from the worked example. Its tempo and tuning stay, so
// music followed by speech shows the effect of the lost key alone.
const ResultSnapshot speech = with(workedExample(), [](ResultSnapshot& s) {
    s.key.reset();
    s.tonality = 0.01;
});

// In order: the tempo multiplier, whether capture runs, and whether the permission hint is due.
const Circumstances listening{1.0, true, false};

// The two states carried from record to record: what is shown, and the estimates to fall back on
// when a record brings none.
struct Shown {
    Display display;
    Held held;
};

Shown after(const std::vector<ResultSnapshot>& records, const Circumstances& c = listening) {
    Shown st;
    for (const ResultSnapshot& s : records) {
        // The display comes first because it must see what was held before this record. The other
        // way round, a first key arriving in silence would count as heard earlier and give
        // "Paused" instead of "Waiting for audio".
        st.display = nextDisplay(st.display, s, st.held, c);
        st.held = hold(st.held, s);
    }
    return st;
}

// The worked example's key texts.
void fSharpMinorShown(Display& d) {
    d.keyText = "F\u266Fm";
    d.camelotText = "11A";
    d.altText = "alt: A \u00B7 11B";
    // Pitch classes counted from C = 0, in scale order from the tonic: F sharp 6, G sharp 8, A 9,
    // B 11, then C sharp, D and E start again at 1, 2 and 4. The tray text is left to the callers
    // because it depends on the tempo too.
    d.scale = {6, 8, 9, 11, 1, 2, 4};
}

void listeningStatus(Display& d) {
    d.status = "Listening";
    d.statusKind = Kind::Listening;
}

// One record after others: the display before it, changed by `changes`, is
// what it shows; every field not named stays.
struct Case {
    const char* name;
    // Played through after() from an empty display, so a row starts from a state that records can
    // really lead to.
    std::vector<ResultSnapshot> before;
    ResultSnapshot s;
    std::function<void(Display&)> changes;
};

void expectCases(const std::vector<Case>& cases, const Circumstances& c = listening) {
    for (const Case& row : cases) {
        const Shown st = after(row.before, c);
        // The expectation starts as a copy, so a field that moves without being named by the row
        // fails the comparison just as a wrong value does. A row whose function is empty demands
        // an identical display.
        Display want = st.display;
        row.changes(want);
        EXPECT_EQ(nextDisplay(st.display, row.s, st.held, c), want) << row.name;
    }
}

TEST(Display, KeyTempoTuningAndStatusFromEachRecord) {
    expectCases({
        {"the worked example, from nothing",
         {},
         workedExample(),
         [](Display& d) {
             fSharpMinorShown(d);
             d.bpmValue = "124";
             d.bpmStable = true;
             // The worked example is 31.77 cents flat, and 440 × 2^(-31.77/1200) is about 432.0.
             // The zero after the point is dropped.
             d.tuneHz = "432";
             d.tuneCentsText = "\u221231.8 cents";
             // One pitch named from two keys a semitone apart: 32 cents below F sharp minor is 100
             // - 32 = 68 cents above F minor.
             d.tuneSub = "F\u266Fm \u221232\u00A2  =  Fm +68\u00A2";
             d.menuText = "F\u266Fm 11A \u00B7 124";
             listeningStatus(d);
             d.level = 0.4f;
             d.chroma = {1.0, 0.5, 0.25, 0.1, 0.8, 0.2, 1.0, 0.15, 0.6, 0.7, 0.05, 0.4};
         }},
        // Key, tempo and tuning held; all-zero chroma keeps the bars.
        {"nothing new after it",
         {workedExample()},
         quietNothing(),
         [](Display& d) {
             // The tempo text is held but its stable mark is not: a record without a tempo cannot
             // vouch for one.
             d.bpmStable = false;
             d.status = "Analyzing\u2026";
             d.statusKind = Kind::Analyzing;
         }},
        {"a key without a tempo",
         {},
         with(quietNothing(), [](ResultSnapshot& s) { s.key = fSharpMinor(); }),
         [](Display& d) {
             fSharpMinorShown(d);
             // Until there is a tempo the label leaves out the Camelot code and ends in an
             // ellipsis.
             d.menuText = "F\u266Fm \u00B7 \u2026";
             listeningStatus(d);
             d.level = 0.4f;
         }},
        {"a tempo without a key",
         {},
         with(quietNothing(),
              [](ResultSnapshot& s) {
                  s.bpm = BPMResult{97.3, false, 0.4};
              }),
         [](Display& d) {
             // The tray label is not named in this row, so it must keep its dash: a tempo alone
             // does not change it.
             d.bpmValue = "97.3";
             listeningStatus(d);
             d.level = 0.4f;
         }},
        // A tempo found later joins the key in the tray's label.
        {"a tempo after a key",
         {with(quietNothing(), [](ResultSnapshot& s) { s.key = fSharpMinor(); })},
         with(quietNothing(),
              [](ResultSnapshot& s) {
                  s.bpm = BPMResult{97.3, true, 0.4};
              }),
         [](Display& d) {
             d.bpmValue = "97.3";
             d.bpmStable = true;
             // The tray takes whole numbers, so 97.3 becomes 97. The status is not named because
             // the key before it had already made it "Listening".
             d.menuText = "F\u266Fm 11A \u00B7 97";
         }},
    });
}

// A tonality figure beside no key says the sound has none, which shows as
// before any key; without the figure (the standard key, or the precise one
// before its first frames) a missing key is held as always.
TEST(Display, NoKeyBesideATonalityFigureShowsNoneInsteadOfHolding) {
    const auto noKey = [](Display& d) {
        d.keyText = "\u2014";
        d.camelotText = "";
        d.altText = "";
        d.scale = {};
        // The tempo leaves the tray label together with the key, although bpmValue goes on showing
        // it.
        d.menuText = "\u266A \u2014";
        d.tuneSub = "32 cents flat";  // the tuning label loses the key too; the tempo stays
    };
    const auto keyAgain = [](Display& d) {
        fSharpMinorShown(d);
        d.menuText = "F\u266Fm 11A \u00B7 124";
        d.tuneSub = "F\u266Fm \u221232\u00A2  =  Fm +68\u00A2";
    };
    expectCases({
        {"speech after music", {music}, speech, noKey},
        {"and more speech", {music, speech}, speech, [](Display&) {}},
        {"music again: the key at once", {music, speech}, music, keyAgain},
        {"a gap without a figure",
         {music},
         quietNothing(),
         [](Display& d) {
             // The key fields are not named, so they must stay: this record has no key, but no
             // tonality figure either.
             d.bpmStable = false;
             d.status = "Analyzing\u2026";
             d.statusKind = Kind::Analyzing;
         }},
    });
}

TEST(Display, TempoMultiplier) {
    struct Case {
        double value;
        double mul;
        const char* bpmValue;
        // Rounded to a whole number, with the half going up: 125 × 0.5 reads 62.5 in bpmValue and
        // 63 in the tray.
        const char* menuNumber;
    };
    // A power of two changes only a double's exponent, so 120 × 2^60 is exact. It is 15 times
    // 2^63, which a conversion through a 64-bit integer could not carry.
    const double huge = std::pow(2.0, 60);
    const Case cases[] = {
        {61.5, 2.0, "123", "123"},
        {125.0, 0.5, "62.5", "63"},
        // Far beyond a 64-bit integer: the digits of the rounded double.
        {120.0, huge, "138350580552821637120", "138350580552821637120"},
        {120.0, std::numeric_limits<double>::infinity(), "inf", "inf"},
    };
    for (const auto& c : cases) {
        ResultSnapshot s = quietNothing();
        s.key = fSharpMinor();
        s.bpm = BPMResult{c.value, true, 0.9};
        // With an empty display and nothing held, both texts come from this record alone.
        const Display d = nextDisplay({}, s, {}, {c.mul, true, false});
        EXPECT_EQ(d.bpmValue, c.bpmValue) << c.mul;
        EXPECT_EQ(d.menuText, QString("F\u266Fm 11A \u00B7 ") + c.menuNumber) << c.mul;
    }
}

TEST(Display, TuningTexts) {
    struct Case {
        double cents;
        // A low confidence adds "unsure": 0.2 does, 0.9 does not. NaN must not add it either.
        // Comparisons with NaN are false, so the condition has to ask whether the value is below a
        // limit, not negate the opposite question.
        double conf;
        bool withKey;
        const char* hz;
        const char* centsText;
        // Rounded to whole cents where centsText keeps one decimal, so -0.05 reads as 0.1 cents
        // flat there and still as in tune here. With a key the line names two keys instead: -42
        // from one is +58 from the semitone below.
        const char* sub;
    };
    const Case cases[] = {
        {0.04, 0.9, false, "440", "in tune", "in tune with A=440"},
        {-0.05, 0.9, false, "440", "\u22120.1 cents", "in tune with A=440"},
        {15.67, 0.9, false, "444", "+15.7 cents", "16 cents sharp"},
        {15.67, 0.2, false, "444", "+15.7 cents", "16 cents sharp \u00B7 unsure"},
        {15.67, std::numeric_limits<double>::quiet_NaN(), false, "444", "+15.7 cents", "16 cents sharp"},
        {-42.0, 0.9, true, "429.5", "\u221242.0 cents", "F\u266Fm \u221242\u00A2  =  Fm +58\u00A2"},
    };
    for (const auto& c : cases) {
        ResultSnapshot s = quietNothing();
        s.tuningCents = c.cents;
        s.tuningConf = c.conf;
        if (c.withKey) {
            s.key = fSharpMinor();
        }
        const Display d = nextDisplay({}, s, {}, listening);
        EXPECT_EQ(d.tuneHz, c.hz) << c.cents;
        EXPECT_EQ(d.tuneCentsText, c.centsText) << c.cents;
        EXPECT_EQ(d.tuneSub, c.sub) << c.cents << " conf " << c.conf;
    }
}

TEST(Display, TheTuningLabelUsesTheHeldKeyAndStaysWithoutNewEstimates) {
    const ResultSnapshot keyOnly = with(quietNothing(), [](ResultSnapshot& s) { s.key = fSharpMinor(); });
    const ResultSnapshot tuningOnly = with(quietNothing(), [](ResultSnapshot& s) {
        s.tuningCents = 17.0;
        s.tuningConf = 0.9;
    });
    expectCases({
        {"a tuning after a key",
         {keyOnly},
         tuningOnly,
         [](Display& d) {
             d.tuneHz = "444.3";
             d.tuneCentsText = "+17.0 cents";
             // For a sharp tuning the second key is the semitone above: 17 - 100 = -83 cents from
             // G minor. The flat worked example goes down to F minor instead.
             d.tuneSub = "F\u266Fm +17\u00A2  =  Gm \u221283\u00A2";
             // A tuning by itself does not count as a result here, whereas a key or a tempo alone
             // gives "Listening".
             d.status = "Analyzing\u2026";
             d.statusKind = Kind::Analyzing;
         }},
        {"then nothing new: the last tuning stays", {keyOnly, tuningOnly}, quietNothing(), [](Display&) {}},
    });
    // Nothing known at all: no comparison line, whatever showed before.
    Display stale;
    // A marker text that tells clearing from leaving alone. With nothing held the line is emptied;
    // with a tuning held but nothing new in the record it is left as it stands, not written
    // afresh.
    stale.tuneSub = "stale";
    EXPECT_EQ(nextDisplay(stale, quietNothing(), {}, listening).tuneSub, "");
    Held tuned;
    tuned.tuningCents = 17.0;
    EXPECT_EQ(nextDisplay(stale, quietNothing(), tuned, listening).tuneSub, "stale");
}

TEST(Display, StatusFromSilenceAndTheKeyHeardBefore) {
    // The rows use 1.5 and 1.0 seconds because silence counts only once it has lasted more than
    // one second.
    const auto silentFor = [](double seconds) {
        return with(quietNothing(), [seconds](ResultSnapshot& s) { s.silentSeconds = seconds; });
    };
    const ResultSnapshot withKey = with(quietNothing(), [](ResultSnapshot& s) { s.key = fSharpMinor(); });
    const auto status = [](const char* text, Kind kind) {
        // Captures the pointer and not a copy of the text. That holds because the callers pass
        // string literals, which live as long as the program.
        return [text, kind](Display& d) {
            d.status = text;
            d.statusKind = kind;
        };
    };
    const auto waiting = status("Waiting for audio", Kind::Waiting);
    expectCases({
        {"silence before any key",
         {},
         silentFor(1.5),
         [&](Display& d) {
             waiting(d);
             d.level = 0.4f;
         }},
        {"silence after a key", {withKey}, silentFor(1.5), status("Paused", Kind::Waiting)},
        {"not more than a second yet",
         {withKey, silentFor(1.5)},
         silentFor(1.0),
         status("Analyzing\u2026", Kind::Analyzing)},
        // The record's own key does not count as heard before it.
        {"silence with a first key",
         {},
         with(withKey, [](ResultSnapshot& s) { s.silentSeconds = 1.5; }),
         [&](Display& d) {
             fSharpMinorShown(d);
             d.menuText = "F\u266Fm \u00B7 \u2026";
             // Silence outranks a key found in the same record: the key texts appear, but the
             // status still waits.
             waiting(d);
             d.level = 0.4f;
         }},
    });
}

// A failed start keeps its own status while old results still arrive.
TEST(Display, WithoutCaptureTheStatusStays) {
    // The false says that capture is not running. Results are still drawn then; the status and its
    // kind are what stay untouched.
    const Circumstances failed{1.0, false, false};
    Display before;
    before.status = "No audio access";
    before.statusKind = Kind::Error;
    const Display d = nextDisplay(before, workedExample(), {}, failed);
    EXPECT_EQ(d.keyText, "F\u266Fm");
    EXPECT_EQ(d.bpmValue, "124");
    EXPECT_EQ(d.status, "No audio access");
    EXPECT_EQ(d.statusKind, Kind::Error);
}

TEST(Display, PermissionHintAndLevel) {
    struct Case {
        const char* name;
        float rms;
        bool heardBefore;
        bool hintBefore;
        // The hint needs to be due and no sound to have been heard, either before or in this
        // record. Having been shown does not keep it: the row "due, heard now" begins with the
        // hint and ends without it.
        bool hintDue;
        bool hint;
        // Four times the rms, capped at 1: 0.05 gives 0.2, while 0.3 would give 1.2 and shows 1.0.
        float level;
    };
    const Case cases[] = {
        {"not due yet", 0.0005f, false, false, false, false, 0.002f},
        {"due, nothing heard", 0.0005f, false, false, true, true, 0.002f},  // the threshold itself is not heard
        {"due, heard now", 0.0006f, false, true, true, false, 0.0024f},
        {"due, heard before", 0.0f, true, false, true, false, 0.0f},
        {"loud", 0.3f, true, false, false, false, 1.0f},
        {"a level four times the rms", 0.05f, true, false, false, false, 0.2f},
    };
    for (const Case& c : cases) {
        Display before;
        before.showPermissionHint = c.hintBefore;
        Held held;
        held.heardAudio = c.heardBefore;
        ResultSnapshot s;
        s.rms = c.rms;
        const Display d = nextDisplay(before, s, held, {1.0, true, c.hintDue});
        EXPECT_EQ(d.showPermissionHint, c.hint) << c.name;
        EXPECT_FLOAT_EQ(d.level, c.level) << c.name;
    }
}

TEST(Display, HeldEstimates) {
    struct Case {
        const char* name;
        std::vector<ResultSnapshot> records;
        std::optional<KeyResult> key;
        std::optional<BPMResult> bpm;
        std::optional<double> tuningCents;
        // Once true it stays true, even when a faint record follows. quietNothing() does count as
        // heard despite its name: its level of 0.4 means an rms of 0.1, far above the threshold.
        bool heardAudio;
    };
    const BPMResult bpm{124.0, true, 0.7};
    ResultSnapshot faint;
    // Equal to the hearing threshold, which is not enough: a sound has to exceed it.
    faint.rms = 0.0005f;
    const Case cases[] = {
        {"nothing yet", {}, std::nullopt, std::nullopt, std::nullopt, false},
        {"the worked example", {workedExample()}, fSharpMinor(), bpm, -31.77, true},
        {"then nothing new", {workedExample(), quietNothing()}, fSharpMinor(), bpm, -31.77, true},
        {"speech after music: the key goes", {music, speech}, std::nullopt, bpm, -31.77, true},
        {"below the hearing threshold", {faint}, std::nullopt, std::nullopt, std::nullopt, false},
        {"heard once, heard for good", {quietNothing(), faint}, std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const Held h = after(c.records).held;
        EXPECT_EQ(h.key, c.key) << c.name;
        EXPECT_EQ(h.bpm, c.bpm) << c.name;
        // The tuning is held unrounded, as -31.77. The rounding to 31.8 or 32 cents happens in the
        // texts.
        EXPECT_EQ(h.tuningCents, c.tuningCents) << c.name;
        EXPECT_EQ(h.heardAudio, c.heardAudio) << c.name;
    }
}

TEST(Display, WithoutResultsKeepsOnlyTheListeningState) {
    Display shown = after({workedExample()}).display;
    // Set by hand, since the record before it leaves the hint off, and a hint that was never on
    // could not show that it is kept.
    shown.showPermissionHint = true;
    // Starts from a default Display, so a result field that withoutResults left standing would
    // fail the comparison.
    Display want;
    want.status = "Listening";
    want.statusKind = Kind::Listening;
    want.showPermissionHint = true;
    want.level = 0.4f;
    EXPECT_EQ(withoutResults(shown), want);
    // These last checks look at the expectation itself. If the defaults of Display changed, the
    // comparison above could still pass with both sides wrong.
    EXPECT_EQ(want.keyText, "\u2014");
    EXPECT_EQ(want.bpmValue, "\u2014");
    EXPECT_EQ(want.menuText, "\u266A \u2014");
    EXPECT_EQ(want.chroma, QList<double>(12, 0.0));
}

}  // namespace
}  // namespace quelvo
