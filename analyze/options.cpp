/*
 * Turns the command line into a ParsedArgs and supplies the usage and help texts. parseArgs goes
 * through the arguments once, sorting them into files, plain switches and options with a value,
 * and stops at the first one it cannot use. Rules that involve several options wait until the loop
 * is over, because options may come in any order. parseNumber and parseCount give nothing unless
 * the whole text is a number, and the range checks are left to parseArgs.
 */
#include "analyze/options.h"

#include "analyze/analysis.h"
#include "notation/format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quelvo::analyze {

namespace {

// The whole text as a number in "C" notation, or nothing.
std::optional<double> parseNumber(const std::string& text) {
    double v = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // from_chars stops at the first character that does not fit, so "0.5s" leaves ptr short of the
    // end and is refused. It does accept "inf", "nan" and negative numbers, which callers have to
    // rule out themselves.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// Reading into an unsigned type refuses "-4", as from_chars takes no minus sign there, and a
// number too large for the type comes back as an error instead of wrapping. Zero passes and is
// left to the caller.
std::optional<unsigned> parseCount(const std::string& text) {
    unsigned v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// An argument inside a message, which stays one line whatever it holds.
std::string quoted(const std::string& s) {
    std::string out = "'";
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative, count
    // as below 0x20 and turn into '?'.
    for (char c : s) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out + "'";
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args) {
    ParsedArgs r;
    Options& o = r.options;
    // Returns a copy of the result with the message set. Options read before the problem are still
    // in it, so a caller has to look at `error` before using them.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The test of optionsEnded comes first, so that after "--" even "--json" is a file name. A
        // lone "-" and an empty argument are also kept as files.
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            o.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--version") {
            o.version = true;
            continue;
        }
        if (a == "--json") {
            o.json = true;
            continue;
        }
        if (a == "--beats") {
            o.beats = true;
            continue;
        }
        if (a == "--segments") {
            o.segments = true;
            continue;
        }

        // Options with a value: "--name VALUE", "--name=VALUE", "-jN".
        std::string name = a;
        std::optional<std::string> value;
        // The split is at the first '=', so a value may contain more of them. "--raw=48000" gives
        // "--raw" and "48000"; "--raw=" gives an empty value, which counts as given and is then
        // refused as a number.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else if (a.rfind("-j", 0) == 0 && a.size() > 2) {
            // "-j4" gives the value "4". A bare "-j" is too short for this branch and takes the
            // next argument below.
            name = "-j";
            value = a.substr(2);
        }
        // Checked before a value is fetched, so an unknown option is reported as such and not as
        // lacking a value. Switches written with a value, like "--json=1", end up here too and are
        // refused.
        if (name != "--timeline" && name != "--raw" && name != "-j" && name != "--jobs" && name != "--key" &&
            name != "--tempo") {
            return fail("unknown option " + quoted(a));
        }
        if (!value) {
            if (i + 1 == args.size()) return fail(name + " needs a value");
            // The next argument is taken whatever it looks like, and the increment keeps the loop
            // from reading it again. In "--timeline --json" the value is "--json", which then
            // fails as a number.
            value = args[++i];
        }

        if (name == "--key") {
            if (*value == "precise") {
                o.keyMethod = KeyMethod::Precise;
            } else if (*value == "standard") {
                o.keyMethod = KeyMethod::Standard;
            } else {
                return fail("--key needs precise or standard, not " + quoted(*value));
            }
        } else if (name == "--tempo") {
            if (*value == "precise") {
                o.tempoMethod = TempoMethod::Precise;
            } else if (*value == "standard") {
                o.tempoMethod = TempoMethod::Standard;
            } else {
                return fail("--tempo needs precise or standard, not " + quoted(*value));
            }
        } else if (name == "--timeline") {
            const auto v = parseNumber(*value);
            // `!v` must come first, since the other tests read the number. isfinite stops "inf"
            // and "nan".
            if (!v || !std::isfinite(*v) || *v <= 0.0) {
                return fail("--timeline needs a positive number of seconds, not " + quoted(*value));
            }
            // Its own message, since 0.05 is a positive number but too fine a step. Exactly 0.1 is
            // accepted.
            if (*v < MIN_TIMELINE_SECONDS) {
                return fail("--timeline steps must be at least " + shortestDecimal(MIN_TIMELINE_SECONDS) + " seconds");
            }
            o.timeline = *v;
        } else if (name == "--raw") {
            const auto v = parseNumber(*value);
            if (!v || !std::isfinite(*v) || *v <= 0.0) {
                return fail("--raw needs a positive sample rate in Hz, not " + quoted(*value));
            }
            // A positive, finite rate can still be refused here, with the reason sampleRateProblem
            // gives.
            if (auto problem = sampleRateProblem(*v)) return fail("--raw: " + *problem);
            o.rawRate = *v;
        } else {
            const auto v = parseCount(*value);
            // Only "-j" and "--jobs" are left at this point, and the message uses the spelling
            // that was typed. 1 and 256 are accepted, 0 and 257 are not.
            if (!v || *v < 1 || *v > MAX_JOBS) {
                return fail(name + " needs a whole number from 1 to " + integerText(MAX_JOBS) + ", not " +
                            quoted(*value));
            }
            o.jobs = *v;
        }
    }

    // Help and version need no files, so they skip the checks below. They do not excuse a bad
    // argument: "--help --bogus" has already failed in the loop.
    if (o.help || o.version) return r;
    if (o.files.empty()) return fail("no files given");
    if (o.beats && !o.json) return fail("--beats adds to the JSON output and needs --json");
    if (o.segments && !o.json) return fail("--segments adds to the JSON output and needs --json");
    int stdinUses = 0;
    // Counted by name, so a "-" given after "--" is standard input as well. It may appear once at
    // most, and it and --raw each require the other.
    for (const auto& f : o.files) stdinUses += f == "-" ? 1 : 0;
    if (stdinUses > 1) return fail("standard input ('-') can be read only once");
    if (stdinUses == 1 && !o.rawRate) {
        return fail("'-' reads raw samples from standard input and needs --raw RATE");
    }
    if (stdinUses == 0 && o.rawRate) {
        return fail("--raw applies to standard input; give '-' among the files");
    }
    return r;
}

std::string usageHint() {
    return "Usage: quelvo-analyze [options] FILE...\n"
           "Try 'quelvo-analyze --help' for more information.\n";
}

std::string helpText() {
    // Several values here are typed out and must be changed along with the code: the least
    // timeline step of 0.1, the defaults in Options and the columns that textReport writes.
    return "Usage: quelvo-analyze [options] FILE...\n"
           "Finds the musical key, the tempo and the tuning of audio files (WAV, FLAC,\n"
           "Ogg/Vorbis, MP3 and the other formats libsndfile reads).\n"
           "\n"
           "Options:\n"
           "  --json            one JSON object per file and line, with full-precision\n"
           "                    numbers; results that never formed are null; a path\n"
           "                    that is not UTF-8 has \"pathEscaped\": true, its stray\n"
           "                    bytes written \\xHH and its backslashes doubled\n"
           "  --key METHOD      the key estimator: precise (the default) describes all\n"
           "                    of the file's sound, across silent gaps, and weighs\n"
           "                    the notes as real music does; standard is the live\n"
           "                    window's default and describes only what follows the\n"
           "                    file's last silence longer than 2.5 s\n"
           "  --tempo METHOD    the tempo estimator: precise (the default) gives the\n"
           "                    tempo of all of the file's sound, across silent gaps,\n"
           "                    and weighs half, single and double tempo with the\n"
           "                    kick and bass (JSON says \"tempoMethod\": \"precise\");\n"
           "                    standard is the live window's default and gives the\n"
           "                    tempo it would show at the file's end\n"
           "  --beats           with --json, also the beat times: \"beats\": [seconds...],\n"
           "                    following the chosen tempo\n"
           "  --segments        with --json, also the pieces heard one after another\n"
           "                    (after a silence, or a new key and beat without one):\n"
           "                    \"segments\": [{start, end, key, bpm...}...]\n"
           "  --timeline SECS   also report the estimates every SECS seconds of audio\n"
           "                    (at least 0.1)\n"
           "  --raw RATE        read '-' (standard input) as raw little-endian 32-bit\n"
           "                    float mono samples at RATE Hz\n"
           "  -j, --jobs N      analyse N files at a time (default 1); the output keeps\n"
           "                    the order of the command line\n"
           "  -h, --help        show this help\n"
           "  --version         print the version and exit\n"
           "  --                end of options: every later argument is a file\n"
           "\n"
           "Text output: one tab-separated line per file:\n"
           "  path, key, Camelot code, \"alt\" second key, \"key NN%\" confidence,\n"
           "  \"NNN BPM\", stable|unstable, \"tempo NN%\", \"A=NNN.N Hz\", \"+N.N cents\",\n"
           "  \"tuning NN%\"\n"
           "A result that never formed (silence, too short) shows \"\u2014\" instead.\n"
           "A file that fails part way gets the results of the audio before the failure,\n"
           "a twelfth column \"partial\" (JSON: \"partial\": true) and a line on standard\n"
           "error saying why.\n"
           "With --timeline, each file's line is followed by one line per step,\n"
           "indented, with the time (m:ss) in place of the path.\n"
           "\n"
           "Exit status: 0 when every file was analysed, 1 when any could not be\n"
           "read or was read only in part, 2 for a wrong command line.\n";
}

}  // namespace quelvo::analyze
