/*
 * Writes one file's analysis result as tab-separated text or as a line of JSON. textReport and
 * jsonReport add what is particular to the file, and leave every estimate, final or along the
 * timeline, to one helper each: estimateColumns or jsonEstimateFields. That keeps the fields the
 * same wherever an estimate appears. A result that never formed keeps its place, as dashes in the
 * text and as null in the JSON.
 */
#include "analyze/report.h"

#include "analyze/json.h"
#include "notation/format.h"
#include "notation/notation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quelvo::analyze {

namespace {

// Adding 0.0 turns a negative zero from the rounding into a plain one, so "-0%" cannot appear.
// 0.874 gives "87%".
std::string percent(double conf) { return fixedDecimal(std::round(conf * 100.0) + 0.0, 0) + "%"; }

// One decimal, and never "-0.0" for an offset that rounds to zero.
std::string centsText(double cents) { return signedFixedDecimal(std::round(cents * 10.0) / 10.0 + 0.0, 1); }

void column(std::string& line, const std::string& text) {
    line += '\t';
    line += text;
}

// Adds ten columns whatever has formed: four for the key, three for the tempo and three for the
// tuning. The loops that write NONE must match the number of columns in their other branch, or
// later columns shift.
void estimateColumns(std::string& line, const ResultSnapshot& e) {
    if (const auto& k = e.key) {
        column(line, keyName(k->tonic, k->minor));
        column(line, camelot(k->tonic, k->minor));
        column(line, "alt " + keyName(k->altTonic, k->altMinor));
        column(line, "key " + percent(k->conf));
    } else {
        for (int i = 0; i < 4; ++i) column(line, NONE);
    }
    if (const auto& b = e.bpm) {
        column(line, bpmString(b->value) + " BPM");
        column(line, b->stable ? "stable" : "unstable");
        column(line, "tempo " + percent(b->conf));
    } else {
        for (int i = 0; i < 3; ++i) column(line, NONE);
    }
    // An offset that is not a finite number (never one the analyzer gives)
    // shows as not formed rather than as "A=nan".
    if (const auto& c = e.tuningCents; c && std::isfinite(*c)) {
        column(line, "A=" + fixedDecimal(aFrequency(*c), 1) + " Hz");
        column(line, centsText(*c) + " cents");
        column(line, "tuning " + percent(e.tuningConf));
    } else {
        for (int i = 0; i < 3; ++i) column(line, NONE);
    }
}

std::string jsonBool(bool b) { return b ? "true" : "false"; }

// Returns the members without the enclosing braces, so that callers can put a path, a time or a
// start and end before them in the same object.
std::string jsonEstimateFields(const ResultSnapshot& e) {
    std::string s = "\"key\":";
    if (const auto& k = e.key) {
        s += "{\"name\":" + jsonString(keyName(k->tonic, k->minor)) +
             ",\"camelot\":" + jsonString(camelot(k->tonic, k->minor)) + ",\"tonic\":" + integerText(k->tonic) +
             ",\"minor\":" + jsonBool(k->minor) + ",\"altName\":" + jsonString(keyName(k->altTonic, k->altMinor)) +
             ",\"altCamelot\":" + jsonString(camelot(k->altTonic, k->altMinor)) +
             ",\"altTonic\":" + integerText(k->altTonic) + ",\"altMinor\":" + jsonBool(k->altMinor) +
             ",\"conf\":" + jsonNumber(k->conf) + "}";
    } else {
        s += "null";
    }
    s += ",\"bpm\":";
    if (const auto& b = e.bpm) {
        s += "{\"text\":" + jsonString(bpmString(b->value)) + ",\"value\":" + jsonNumber(b->value) +
             ",\"stable\":" + jsonBool(b->stable) + ",\"conf\":" + jsonNumber(b->conf) + "}";
    } else {
        s += "null";
    }
    s += ",\"tuning\":";
    if (const auto& c = e.tuningCents) {
        std::optional<std::pair<std::int64_t, bool>> key;
        if (e.key) key = std::make_pair(e.key->tonic, e.key->minor);
        // The analyzer's offsets lie within +-50 cents; anything else (not a
        // number included) gets no label rather than a made-up one.
        const bool labelled = std::fabs(*c) <= 50.0;
        // llround has no defined result for a value that is not a number or is too large, so it
        // runs only for a labelled offset. -12.4 becomes -12.
        const auto whole = labelled ? static_cast<std::int64_t>(std::llround(*c)) : 0;
        s += "{\"cents\":" + jsonNumber(*c) + ",\"conf\":" + jsonNumber(e.tuningConf) +
             ",\"aHz\":" + jsonNumber(aFrequency(*c)) +
             ",\"label\":" + (labelled ? jsonString(tuningLabel(whole, key)) : "null") + "}";
    } else {
        s += "null";
    }
    // Measured only with the precise key.
    s += ",\"tonality\":" + (e.tonality ? jsonNumber(*e.tonality) : std::string("null"));
    s += ",\"chroma\":[";
    for (std::size_t i = 0; i < e.chroma.size(); ++i) {
        if (i) s += ',';
        s += jsonNumber(e.chroma[i]);
    }
    return s + "]";
}

}  // namespace

// Tabs and newlines are replaced too, so a path cannot add a column or a line to the text report.
// Bytes from 0x80 up stay, which keeps UTF-8 names whole.
std::string displayText(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

std::string clockText(double seconds) {
    // Negative and non-finite times are shown as "0:00".
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    // Far beyond any audio, but llround must get a number a 64-bit count holds.
    seconds = std::min(seconds, 9.0e12);
    // Rounding to milliseconds comes before the split into minutes and seconds. 59.9996 becomes
    // 60000 ms and so "1:00"; rounding the seconds alone would give "0:60".
    const auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    const std::int64_t sec = ms / 1000 % 60;
    std::string s = integerText(ms / 60000) + ":" + (sec < 10 ? "0" : "") + integerText(sec);
    if (std::int64_t frac = ms % 1000) {
        // Adding 1000 and dropping the first digit keeps leading zeros: 50 ms becomes "1050", then
        // "050", and "05" once the trailing zero is gone.
        std::string digits = integerText(frac + 1000).substr(1);  // three digits
        while (digits.back() == '0') digits.pop_back();
        s += "." + digits;
    }
    return s;
}

std::string textReport(std::string_view path, const FileResult& result) {
    std::string s = displayText(path);
    estimateColumns(s, result.final);
    // Only the file's own line gets this column; the timeline lines below never do.
    if (result.partial) column(s, PARTIAL);
    s += '\n';
    for (const auto& point : result.timeline) {
        s += "  " + clockText(point.seconds);
        estimateColumns(s, point.estimate);
        s += '\n';
    }
    return s;
}

std::string jsonReport(std::string_view path, const FileResult& result, bool withTimeline) {
    // Decides both the form of the path and whether "pathEscaped" appears, so the two always
    // agree.
    const bool plain = validUtf8(path);
    // The duration is frames divided by rate, so 441000 at 44100 Hz gives 10. Without a sample
    // rate it is 0 and the rate is null.
    std::string s = "{\"path\":" + jsonString(plain ? std::string(path) : escapedPathText(path)) +
                    (plain ? "" : ",\"pathEscaped\":true") +
                    ",\"sampleRate\":" + (result.sampleRate ? jsonNumber(*result.sampleRate) : "null") +
                    ",\"seconds\":" +
                    jsonNumber(result.sampleRate ? static_cast<double>(result.frames) / *result.sampleRate : 0.0) +
                    ",\"partial\":" + jsonBool(result.partial.has_value()) +
                    ",\"keyMethod\":" + (result.keyMethod == KeyMethod::Precise ? "\"precise\"" : "\"standard\"") +
                    // The standard tempo's output stays as it was before the
                    // choice existed.
                    (result.tempoMethod == TempoMethod::Precise ? ",\"tempoMethod\":\"precise\"" : "") + "," +
                    jsonEstimateFields(result.final);
    // An empty list still gives "beats":[]; the member is left out only when there is no list at
    // all. The segments below work the same way.
    if (result.beats) {
        s += ",\"beats\":[";
        for (std::size_t i = 0; i < result.beats->size(); ++i) {
            if (i) s += ',';
            s += jsonNumber((*result.beats)[i]);
        }
        s += ']';
    }
    if (result.segments) {
        s += ",\"segments\":[";
        for (std::size_t i = 0; i < result.segments->size(); ++i) {
            const Segment& piece = (*result.segments)[i];
            if (i) s += ',';
            s += "{\"start\":" + jsonNumber(piece.start) + ",\"end\":" + jsonNumber(piece.end) + "," +
                 jsonEstimateFields(piece.estimate) + "}";
        }
        s += ']';
    }
    // Here the caller's flag decides, not the content, so a timeline that was asked for but has no
    // points appears as an empty array.
    if (withTimeline) {
        s += ",\"timeline\":[";
        for (std::size_t i = 0; i < result.timeline.size(); ++i) {
            if (i) s += ',';
            s += "{\"time\":" + jsonNumber(result.timeline[i].seconds) + "," +
                 jsonEstimateFields(result.timeline[i].estimate) + "}";
        }
        s += ']';
    }
    s += "}\n";
    return s;
}

}  // namespace quelvo::analyze
