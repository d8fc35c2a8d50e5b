// Runs the built quelvo-analyze as a process on files written by the test.
#include "synth/progressions.h"
#include "synth/synth.h"
#include "tests/analyze/audio_files.h"
#include "tests/support/nontonal_sounds.h"
#include "tests/notation/comma_locale.h"
#include "tests/support/command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quelvo::analyze {
namespace {

using quelvo::testing::TempDir;
using quelvo::testing::writeAudio;
using quelvo::testing::writeRaw;
using quelvo::testing::writeText;
using Json = nlohmann::json;

constexpr const char* DASH = "\u2014";

struct ToolRun {
    int status = -1;  // exit status, -1 when the process did not exit normally
    std::string out;
    std::string err;
    std::vector<std::string> lines;  // of out
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> cols;
    std::istringstream in(line);
    for (std::string c; std::getline(in, c, '\t');) cols.push_back(c);
    return cols;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether an entry of the environment ("NAME=value") sets the locale; the
// tests choose it themselves.
bool isLocaleSetting(const std::string& entry) {
    return entry.rfind("LC_", 0) == 0 || entry.rfind("LANG", 0) == 0 || entry.rfind("LOCPATH=", 0) == 0;
}

// The environment of this process without locale settings, plus `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (!isLocaleSetting(*e)) {
            env.push_back(*e);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// How long one run of the tool may take; a hung one fails its test then.
constexpr int RUN_SECONDS = 60;

// Runs the tool with standard input from `stdinPath`, output to files in
// `dir`, under the "C" locale unless `env` says otherwise.
ToolRun runTool(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
                const std::vector<std::string>& env = {"LC_ALL=C"}) {
    // exec: a tool killed by a signal is not an exit status of the shell's.
    std::string command = "exec env";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (isLocaleSetting(entry)) {
            command += " -u " + test::shellQuoted(entry.substr(0, entry.find('=')));
        }
    }
    for (const auto& assignment : env) command += " " + test::shellQuoted(assignment);
    command += " " + test::shellQuoted(QUELVO_ANALYZE_EXE);
    for (const auto& a : args) command += " " + test::shellQuoted(a);
    command += " <" + test::shellQuoted(stdinPath) + " >" + test::shellQuoted(dir.file("stdout.txt")) + " 2>" +
               test::shellQuoted(dir.file("stderr.txt"));

    ToolRun run;
    const test::CommandResult r = test::runCommand(command, RUN_SECONDS);
    if (r.status == 124) {
        ADD_FAILURE() << QUELVO_ANALYZE_EXE << " did not finish within " << RUN_SECONDS << " s";
    }
    run.status = r.status;
    run.out = readAll(dir.file("stdout.txt"));
    run.err = readAll(dir.file("stderr.txt"));
    run.lines = splitLines(run.out);
    return run;
}

std::vector<Json> jsonLines(const ToolRun& run) {
    std::vector<Json> objects;
    for (const auto& line : run.lines) {
        try {
            objects.push_back(Json::parse(line));
        } catch (const Json::exception& e) {
            ADD_FAILURE() << "not JSON: " << line << "\n" << e.what();
        }
    }
    return objects;
}

std::vector<float> music(double bpm, const Progression& chords, double secs, double sr, double cents = 0.0) {
    return synth(bpm, chords, secs, sr, cents);
}

// Every readable format with a known key, tempo and tuning; the right
// channel of the stereo files is quieter, which the mixdown must not mind.
TEST(AnalyzeProcess, FindsKeyTempoAndTuningInEachFormat) {
    struct Case {
        const char* name;
        int format;
        int sampleRate;
        int channels;
        double bpm;
        const Progression* chords;
        double cents;
        const char* key;
        const char* camelot;
    };
    const Case cases[] = {
        {"fsm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 124.0, &FS_MINOR, 0.0, "F\u266F minor", "11A"},
        {"dmaj.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 100.0, &D_MAJOR, -31.766653633429282, "D major",
         "10B"},
        {"amin.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 95.0, &A_MINOR, 0.0, "A minor", "8A"},
        {"cmaj.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 1, 120.0, &C_MAJOR, 15.66738339053554, "C major",
         "8B"},
    };
    TempDir dir;
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(dir.file(c.name));
        writeAudio(paths.back(), music(c.bpm, *c.chords, 20.0, c.sampleRate, c.cents), c.sampleRate, c.format,
                   c.channels);
    }

    const ToolRun text = runTool(dir, paths);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");  // not a terminal: no progress either
    ASSERT_EQ(text.lines.size(), std::size(cases)) << text.out;
    const ToolRun json = runTool(dir, [&] {
        auto args = paths;
        args.insert(args.begin(), "--json");
        return args;
    }());
    EXPECT_EQ(json.status, 0);
    const auto objects = jsonLines(json);
    ASSERT_EQ(objects.size(), std::size(cases)) << json.out;

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto cols = splitTabs(text.lines[i]);
        ASSERT_EQ(cols.size(), 11u) << text.lines[i];
        EXPECT_EQ(cols[0], paths[i]);
        EXPECT_EQ(cols[1], c.key);
        EXPECT_EQ(cols[2], c.camelot);
        ASSERT_TRUE(cols[5].ends_with(" BPM")) << cols[5];
        EXPECT_NEAR(std::stod(cols[5]), c.bpm, 1.0);
        ASSERT_TRUE(cols[8].starts_with("A=")) << cols[8];
        const double hz = 440.0 * std::pow(2.0, c.cents / 1200.0);
        EXPECT_NEAR(std::stod(cols[8].substr(2)), hz, 1.0);

        const Json& o = objects[i];
        EXPECT_EQ(o["path"], paths[i]);
        EXPECT_EQ(o["sampleRate"], c.sampleRate);
        EXPECT_NEAR(o["seconds"].get<double>(), 20.0, 0.1);  // lossy codecs may pad
        EXPECT_EQ(o["key"]["name"], c.key);
        EXPECT_EQ(o["key"]["camelot"], c.camelot);
        EXPECT_NEAR(o["bpm"]["value"].get<double>(), c.bpm, 1.0);
        EXPECT_NEAR(o["tuning"]["cents"].get<double>(), c.cents, 3.0);
        EXPECT_EQ(o["chroma"].size(), 12u);
    }
}

// Raw floats through a pipe and a float WAV of the very same samples must
// reach the analyzer bit for bit alike, timeline included.
TEST(AnalyzeProcess, RawStandardInputMatchesAFloatWav) {
    TempDir dir;
    const auto samples = music(124.0, FS_MINOR, 20.0, 48000.0);
    writeAudio(dir.file("same.wav"), samples, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeRaw(dir.file("same.f32"), samples);

    const ToolRun wav = runTool(dir, {"--json", "--timeline", "5", dir.file("same.wav")});
    const ToolRun raw = runTool(dir, {"--json", "--timeline", "5", "--raw", "48000", "-"}, dir.file("same.f32"));
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(raw.status, 0) << raw.err;
    auto a = jsonLines(wav);
    auto b = jsonLines(raw);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]["path"], "-");
    EXPECT_EQ(a[0]["key"]["name"], "F\u266F minor");  // something was found at all
    EXPECT_EQ(a[0]["timeline"].size(), 4u);
    a[0].erase("path");
    b[0].erase("path");
    EXPECT_EQ(a[0].dump(), b[0].dump());
}

// 25 s of F♯ minor, then 25 s of C major: the timeline shows both keys, at
// the times asked for.
TEST(AnalyzeProcess, TimelineFollowsAKeyChange) {
    TempDir dir;
    auto samples = music(124.0, FS_MINOR, 25.0, 48000.0);
    const auto second = music(124.0, C_MAJOR, 25.0, 48000.0);
    samples.insert(samples.end(), second.begin(), second.end());
    writeAudio(dir.file("change.flac"), samples, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);

    const ToolRun text = runTool(dir, {"--timeline", "5", dir.file("change.flac")});
    EXPECT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(text.lines.size(), 11u) << text.out;  // the file, then 0:05 … 0:50
    for (std::size_t i = 1; i < text.lines.size(); ++i) {
        const auto cols = splitTabs(text.lines[i]);
        ASSERT_EQ(cols.size(), 11u) << text.lines[i];
        const int secs = static_cast<int>(i) * 5;
        const std::string clock =
            "  " + std::to_string(secs / 60) + ":" + (secs % 60 < 10 ? "0" : "") + std::to_string(secs % 60);
        EXPECT_EQ(cols[0], clock);
    }
    EXPECT_EQ(splitTabs(text.lines[4])[1], "F\u266F minor") << text.lines[4];  // 0:20
    EXPECT_EQ(splitTabs(text.lines[10])[1], "C major") << text.lines[10];      // 0:50
    EXPECT_EQ(splitTabs(text.lines[4])[2], "11A");
    EXPECT_EQ(splitTabs(text.lines[10])[2], "8B");

    const ToolRun json = runTool(dir, {"--json", "--timeline=12.5", dir.file("change.flac")});
    const auto objects = jsonLines(json);
    ASSERT_EQ(objects.size(), 1u);
    const Json& timeline = objects[0]["timeline"];
    ASSERT_EQ(timeline.size(), 4u);
    const double times[] = {12.5, 25.0, 37.5, 50.0};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(timeline[i]["time"], times[i]);
    EXPECT_EQ(timeline[1]["key"]["name"], "F\u266F minor");
    EXPECT_EQ(timeline[3]["key"]["name"], "C major");
}

// A silence longer than 2.5 s restarts the analysis, as live. The standard
// key then describes only what follows the last gap; the precise one, the
// default, the whole file.
TEST(AnalyzeProcess, ThePreciseKeyDescribesTheWholeFileAcrossGaps) {
    TempDir dir;
    auto samples = music(124.0, FS_MINOR, 30.0, 48000.0);
    samples.insert(samples.end(), 3 * 48000, 0.0f);
    const auto tail = music(124.0, C_MAJOR, 8.0, 48000.0);
    samples.insert(samples.end(), tail.begin(), tail.end());
    writeAudio(dir.file("gap.wav"), samples, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const struct {
        std::vector<std::string> options;
        const char* key;
        const char* method;
    } rows[] = {
        {{}, "F\u266F minor", "precise"},
        {{"--key", "precise"}, "F\u266F minor", "precise"},
        {{"--key", "standard"}, "C major", "standard"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = row.options;
        args.push_back(dir.file("gap.wav"));
        const ToolRun text = runTool(dir, args);
        ASSERT_EQ(text.status, 0) << text.err;
        ASSERT_EQ(text.lines.size(), 1u) << text.out;
        EXPECT_EQ(splitTabs(text.lines[0])[1], row.key) << row.method;

        args.insert(args.begin(), "--json");
        const auto objects = jsonLines(runTool(dir, args));
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]["keyMethod"], row.method);
        EXPECT_EQ(objects[0]["key"]["name"], row.key);
    }
}

// The standard tempo gives what the tool printed before the tempo method
// could be chosen (the line below was recorded then, when it was the only
// one), and its JSON names no tempo method; the precise one, the default,
// says so.
TEST(AnalyzeProcess, StandardTempoOutputIsAsBeforeAndThePreciseOneIsNamed) {
    TempDir dir;
    // No noise: the same samples on every run.
    writeRaw(dir.file("in.raw"), synthWithNoiseLevel(150.0, C_MAJOR, 20.0, 44100.0, 0.0, 0.0));
    const std::vector<std::string> input = {"--raw", "44100", "-"};
    auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), input.begin(), input.end());
        return runTool(dir, options, dir.file("in.raw"));
    };

    for (const auto& options : {std::vector<std::string>{"--tempo=standard"}, {"--tempo", "standard"}}) {
        const ToolRun standard = run(options);
        ASSERT_EQ(standard.status, 0) << standard.err;
        EXPECT_EQ(standard.out,
                  "-\tC major\t8B\talt F major\tkey 95%\t150 BPM\tstable\ttempo 100%\t"
                  "A=439.9 Hz\t-0.2 cents\ttuning 89%\n");
    }
    const ToolRun standardJson = run({"--json", "--tempo", "standard"});
    EXPECT_EQ(standardJson.out.find("tempoMethod"), std::string::npos) << standardJson.out;
    const auto objects = jsonLines(standardJson);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["bpm"]["value"], 150.0);

    for (const auto& options :
         {std::vector<std::string>{"--json"}, {"--json", "--tempo", "precise"}, {"--json", "--tempo=precise"}}) {
        const auto precise = jsonLines(run(options));
        ASSERT_EQ(precise.size(), 1u);
        EXPECT_EQ(precise[0]["tempoMethod"], "precise");
        EXPECT_TRUE(precise[0]["bpm"].is_object());
        // Everything but the tempo is the same as with the standard tempo.
        Json rest = precise[0];
        rest.erase("tempoMethod");
        rest.erase("bpm");
        Json standardRest = objects[0];
        standardRest.erase("bpm");
        EXPECT_EQ(rest, standardRest);
    }
}

// The precise tempo of a file is its whole sound's: a closing passage at
// another tempo shows in the timeline, not in the file's tempo. The standard
// one gives the tempo of the end.
TEST(AnalyzeProcess, ThePreciseTempoOfAFileIsAllOfItsSounds) {
    TempDir dir;
    auto samples = synthWithNoiseLevel(100.0, C_MAJOR, 30.0, 44100.0, 0.0, 0.0);
    const auto coda = synthWithNoiseLevel(130.0, C_MAJOR, 9.0, 44100.0, 0.0, 0.0);
    samples.insert(samples.end(), coda.begin(), coda.end());
    writeRaw(dir.file("in.raw"), samples);
    auto bpmOf = [&](const std::string& method) {
        const auto objects = jsonLines(
            runTool(dir, {"--json", "--timeline", "5", "--tempo", method, "--raw", "44100", "-"}, dir.file("in.raw")));
        EXPECT_EQ(objects.size(), 1u);
        const Json& o = objects.at(0);
        return std::pair{o["bpm"]["value"].get<double>(), o["timeline"].back()["bpm"]["value"].get<double>()};
    };
    const auto [precise, preciseAtEnd] = bpmOf("precise");
    EXPECT_NEAR(precise, 100.0, 4.0);
    EXPECT_NEAR(preciseAtEnd, 130.0, 5.2);
    const auto [standard, standardAtEnd] = bpmOf("standard");
    EXPECT_EQ(standard, standardAtEnd);
}

// --beats: the beat times of the whole file in the JSON, one every beat of
// the synthetic piece's 150 BPM from its start; nothing else changes.
TEST(AnalyzeProcess, BeatsFollowThePiecesBeat) {
    TempDir dir;
    writeRaw(dir.file("in.raw"), synthWithNoiseLevel(150.0, C_MAJOR, 20.0, 44100.0, 0.0, 0.0));
    const std::vector<std::string> input = {"--raw", "44100", "-"};
    auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), input.begin(), input.end());
        return jsonLines(runTool(dir, options, dir.file("in.raw")));
    };
    const auto plain = run({"--json"});
    const auto withBeats = run({"--json", "--beats"});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(withBeats.size(), 1u);
    EXPECT_FALSE(plain[0].contains("beats"));
    const auto beats = withBeats[0]["beats"].get<std::vector<double>>();
    ASSERT_GT(beats.size(), 40u);
    EXPECT_LT(beats.front(), 1.0);
    EXPECT_GT(beats.back(), 19.0);
    for (std::size_t k = 1; k < beats.size(); ++k) {
        EXPECT_NEAR(beats[k] - beats[k - 1], 0.4, 0.03) << k;
    }
    Json rest = withBeats[0];
    rest.erase("beats");
    EXPECT_EQ(rest, plain[0]);
}

// --segments: two pieces joined without a gap come out as two, each with its
// own key and tempo; the file's own estimates stay as without the option.
TEST(AnalyzeProcess, SegmentsNameEachPieceHeard) {
    TempDir dir;
    constexpr double JOIN = 30.0;
    std::vector<float> x = synthWithNoiseLevel(120.0, D_MAJOR, JOIN, 44100.0, 0.0, 0.0);
    const std::vector<float> second = synthWithNoiseLevel(97.0, FS_MINOR, 20.0, 44100.0, 0.0, 0.0);
    x.insert(x.end(), second.begin(), second.end());
    writeRaw(dir.file("in.raw"), x);
    const std::vector<std::string> input = {"--raw", "44100", "-"};
    auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), input.begin(), input.end());
        return jsonLines(runTool(dir, options, dir.file("in.raw")));
    };
    const auto plain = run({"--json"});
    const auto pieces = run({"--json", "--segments"});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_FALSE(plain[0].contains("segments"));
    const Json& s = pieces[0]["segments"];
    ASSERT_EQ(s.size(), 2u) << s.dump();
    EXPECT_EQ(s[0]["start"], 0.0);
    EXPECT_GT(s[0]["end"].get<double>(), JOIN);
    EXPECT_LT(s[0]["end"].get<double>(), JOIN + 6.0);
    EXPECT_EQ(s[1]["start"], s[0]["end"]);
    EXPECT_NEAR(s[1]["end"].get<double>(), JOIN + 20.0, 0.01);
    EXPECT_EQ(s[0]["key"]["name"], "D major");
    EXPECT_EQ(s[1]["key"]["name"], "F\u266F minor");
    EXPECT_NEAR(s[0]["bpm"]["value"].get<double>(), 120.0, 0.04 * 120.0);
    EXPECT_NEAR(s[1]["bpm"]["value"].get<double>(), 97.0, 0.04 * 97.0);
    Json rest = pieces[0];
    rest.erase("segments");
    EXPECT_EQ(rest, plain[0]);
}

// Sound without a key gets none from the precise key (the dash in text,
// null in JSON) and its tonality figure tells why; music keeps its key. The
// standard key names a key for anything, and measures no tonality.
TEST(AnalyzeProcess, APreciseKeyOnlyWhereTheFileHasOne) {
    TempDir dir;
    writeAudio(dir.file("noise.wav"), test::noise(test::Colour::Pink, 20.0, 48000.0, 0.3, 1), 48000,
               SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(dir.file("voice.wav"), test::speechLike(20.0, 48000.0, 2), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    writeAudio(dir.file("music.wav"), music(124.0, FS_MINOR, 20.0, 48000.0), 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const struct {
        const char* file;
        const char* key;  // nullptr: none
    } rows[] = {{"noise.wav", nullptr}, {"voice.wav", nullptr}, {"music.wav", "F\u266F minor"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const ToolRun text = runTool(dir, {dir.file(row.file)});
        ASSERT_EQ(text.status, 0) << text.err;
        ASSERT_EQ(text.lines.size(), 1u) << text.out;
        EXPECT_EQ(splitTabs(text.lines[0])[1], row.key ? row.key : "\u2014") << text.lines[0];

        const auto objects = jsonLines(runTool(dir, {"--json", "--timeline", "10", dir.file(row.file)}));
        ASSERT_EQ(objects.size(), 1u);
        const Json& o = objects[0];
        ASSERT_TRUE(o["tonality"].is_number()) << o;
        const double tonality = o["tonality"].get<double>();
        if (row.key) {
            EXPECT_EQ(o["key"]["name"], row.key);
            EXPECT_GT(tonality, 0.3);
        } else {
            EXPECT_TRUE(o["key"].is_null()) << o["key"];
            EXPECT_LT(tonality, 0.1);
        }
        ASSERT_EQ(o["timeline"].size(), 2u);
        for (const Json& point : o["timeline"]) {
            EXPECT_TRUE(point["tonality"].is_number()) << point;
            EXPECT_EQ(point["key"].is_null(), row.key == nullptr) << point;
        }

        const auto standard = jsonLines(runTool(dir, {"--json", "--key", "standard", dir.file(row.file)}));
        ASSERT_EQ(standard.size(), 1u);
        EXPECT_TRUE(standard[0]["tonality"].is_null());
    }
}

// Files that cannot be read each get one line on standard error; the
// others are still analysed and printed in command-line order, also when
// several run at once and a long file comes first.
TEST(AnalyzeProcess, BadFilesAreReportedWhileTheOthersPrintInOrder) {
    TempDir dir;
    writeAudio(dir.file("long.wav"), music(124.0, FS_MINOR, 30.0, 48000.0), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(dir.file("short.flac"), music(100.0, D_MAJOR, 8.0, 48000.0), 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeText(dir.file("notes.wav"), "these are not samples\n");
    std::filesystem::create_directory(dir.file("folder.wav"));
    // Nobody ever writes to it: must not hang the run.
    ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    // A header the analyzer cannot work with.
    writeAudio(dir.file("slow.wav"), std::vector<float>(300, 0.1f), 30, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Ogg cut inside its first audio page (the third "OggS" page): the
    // headers open, nothing decodes.
    writeAudio(dir.file("whole.ogg"), music(95.0, A_MINOR, 5.0, 44100.0), 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    {
        std::ifstream in(dir.file("whole.ogg"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::size_t> pages;
        for (std::size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1)) {
            pages.push_back(at);
        }
        ASSERT_GE(pages.size(), 4u);
        writeText(dir.file("cut.ogg"), bytes.substr(0, pages[2] + (pages[3] - pages[2]) / 2));
    }

    const std::vector<std::string> files = {
        dir.file("long.wav"),  dir.file("missing.wav"), dir.file("short.flac"),
        dir.file("notes.wav"), dir.file("folder.wav"),  dir.file("pipe.wav"),
        dir.file("slow.wav"),  dir.file("cut.ogg"),     dir.file("short.flac"),
    };
    const std::vector<std::string> expectedErrors = {
        "quelvo-analyze: " + files[1] + ": No such file or directory",
        "quelvo-analyze: " + files[3] + ": not an audio file libsndfile can read (",
        "quelvo-analyze: " + files[4] + ": Is a directory",
        "quelvo-analyze: " + files[5] + ": not an audio file libsndfile can read (",
        "quelvo-analyze: " + files[6] + ": cannot analyse at 30 Hz",
        "quelvo-analyze: " + files[7] + ": no audio could be decoded",
    };
    std::string firstOut;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        auto args = files;
        args.insert(args.begin(), {"-j", jobs});
        const ToolRun run = runTool(dir, args);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.lines.size(), 3u) << run.out;
        EXPECT_EQ(splitTabs(run.lines[0])[0], files[0]);
        EXPECT_EQ(splitTabs(run.lines[1])[0], files[2]);
        EXPECT_EQ(splitTabs(run.lines[2])[0], files[8]);
        EXPECT_EQ(splitTabs(run.lines[0])[1], "F\u266F minor");
        EXPECT_EQ(splitTabs(run.lines[1])[1], "D major");

        const auto errors = splitLines(run.err);
        ASSERT_EQ(errors.size(), expectedErrors.size()) << run.err;
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].rfind(expectedErrors[i], 0), 0u) << errors[i];
        }
        if (firstOut.empty()) {
            firstOut = run.out;
        } else {
            EXPECT_EQ(run.out, firstOut);  // the same files give the same results
        }
    }
}

std::string fileBytes(const std::string& path) { return readAll(path); }

// Byte length of the MPEG-1 Layer III frame whose header starts `bytes`.
std::size_t mp3FrameLength(const std::string& bytes) {
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    const auto b2 = static_cast<unsigned char>(bytes.at(2));
    const int bitrate = kbps[(b2 >> 4) % 15] * 1000;
    const int rate = rates[((b2 >> 2) & 3) % 3];
    return static_cast<std::size_t>(144 * bitrate / rate + ((b2 >> 1) & 1));
}

// A file cut short in any format gives the results of the audio before the
// cut, marked "partial", one line on standard error naming the file and the
// reason (and nothing from the decoders themselves), and exit status 1.
TEST(AnalyzeProcess, FilesCutShortGivePartialResults) {
    struct Case {
        const char* name;
        int format;
        double keep;       // fraction of the bytes kept; 0: all but the last two
        const char* says;  // in the stderr line
    };
    const Case cases[] = {
        {"two.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.0, "decoding failed: "},
        {"half.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5, "decoding failed: "},
        {"two.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.0, "the file ends before the end of its audio data"},
        {"half.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5, "the file ends before the end of its audio data"},
        {"two.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.0, "the Ogg stream ends without its last page"},
        {"half.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5, "the Ogg stream ends without its last page"},
        {"two.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.0, " frames the file states"},
        {"half.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5, " frames the file states"},
        {"half.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.5, "the file ends before the end of its audio data"},
    };
    TempDir dir;
    const std::vector<float> song = music(124.0, FS_MINOR, 16.0, 44100.0);
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        const std::string whole = dir.file(std::string("whole-") + c.name);
        writeAudio(whole, song, 44100, c.format);
        const std::string bytes = fileBytes(whole);
        const std::size_t keep =
            c.keep == 0.0 ? bytes.size() - 2 : static_cast<std::size_t>(c.keep * static_cast<double>(bytes.size()));
        paths.push_back(dir.file(c.name));
        writeText(paths.back(), bytes.substr(0, keep));
    }

    const ToolRun text = runTool(dir, paths);
    EXPECT_EQ(text.status, 1);
    const auto errors = splitLines(text.err);
    ASSERT_EQ(errors.size(), std::size(cases)) << text.err;
    ASSERT_EQ(text.lines.size(), std::size(cases)) << text.out;
    auto args = paths;
    args.insert(args.begin(), "--json");
    const ToolRun json = runTool(dir, args);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, text.err);
    const auto objects = jsonLines(json);
    ASSERT_EQ(objects.size(), std::size(cases)) << json.out;

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto cols = splitTabs(text.lines[i]);
        ASSERT_EQ(cols.size(), 12u) << text.lines[i];
        EXPECT_EQ(cols[0], paths[i]);
        EXPECT_EQ(cols[1], "F\u266F minor");
        EXPECT_EQ(cols[11], "partial");
        const std::string start = "quelvo-analyze: " + paths[i] + ": ";
        EXPECT_EQ(errors[i].rfind(start, 0), 0u) << errors[i];
        EXPECT_NE(errors[i].find(c.says), std::string::npos) << errors[i];
        EXPECT_TRUE(errors[i].ends_with(" only")) << errors[i];

        const Json& o = objects[i];
        EXPECT_EQ(o["partial"], true);
        EXPECT_EQ(o["key"]["name"], "F\u266F minor");
        const double seconds = o["seconds"].get<double>();
        const double kept = c.keep == 0.0 ? 16.0 : 16.0 * c.keep;
        EXPECT_LT(seconds, 16.0);
        EXPECT_GT(seconds, kept - 2.5);  // codecs lose up to their last page or block
    }
}

// Things that are not audio, or hold none, each get one line of ours.
TEST(AnalyzeProcess, NotAudioIsOneTrueLine) {
    TempDir dir;
    writeAudio(dir.file("whole.mp3"), music(124.0, FS_MINOR, 5.0, 44100.0), 44100,
               SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    // The first frame alone: libsndfile writes it as a header without audio.
    const std::string bytes = fileBytes(dir.file("whole.mp3"));
    writeText(dir.file("no-frames.mp3"), bytes.substr(0, mp3FrameLength(bytes)));
    const std::vector<std::string> files = {dir.file("no-frames.mp3"), "/proc/self/status"};
    const std::vector<std::string> says = {
        "not an audio file libsndfile can read (no audio frames found)",
        "not audio: the file states no size but has content",
    };
    const ToolRun run = runTool(dir, files);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const auto errors = splitLines(run.err);
    ASSERT_EQ(errors.size(), files.size()) << run.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(errors[i], "quelvo-analyze: " + files[i] + ": " + says[i]);
    }
}

// Two names that differ only in bytes that are not UTF-8 print differently
// in JSON, each reading back to its own bytes.
TEST(AnalyzeProcess, JsonTellsInvalidPathsApart) {
    TempDir dir;
    const std::vector<std::string> files = {dir.file("take\xFF.wav"), dir.file("take\xFE.wav"),
                                            dir.file("take\u00E9.wav")};
    for (const auto& f : files) {
        writeAudio(f, music(124.0, FS_MINOR, 1.0, 48000.0), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    auto args = files;
    args.insert(args.begin(), "--json");
    const ToolRun run = runTool(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto objects = jsonLines(run);
    ASSERT_EQ(objects.size(), 3u);
    const std::string folder = files[0].substr(0, files[0].rfind('/') + 1);
    EXPECT_EQ(objects[0]["path"], folder + "take\\xff.wav");
    EXPECT_EQ(objects[1]["path"], folder + "take\\xfe.wav");
    EXPECT_EQ(objects[0]["pathEscaped"], true);
    EXPECT_EQ(objects[2]["path"], files[2]);
    EXPECT_FALSE(objects[2].contains("pathEscaped"));
}

// Only silence: every result shows "—" (JSON: null), and that is no error.
TEST(AnalyzeProcess, SilentFilesGiveDashes) {
    TempDir dir;
    writeAudio(dir.file("silent.flac"), std::vector<float>(48000 * 10, 0.0f), 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // Music on the left, its negative on the right: the average of the two
    // channels is silence, so anything but a true mixdown finds a key.
    writeAudio(dir.file("cancelling.wav"), music(124.0, FS_MINOR, 10.0, 48000.0), 48000,
               SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, -1.0f);
    const std::vector<std::string> files = {dir.file("silent.flac"), dir.file("cancelling.wav")};

    const ToolRun text = runTool(dir, files);
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    ASSERT_EQ(text.lines.size(), files.size()) << text.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto cols = splitTabs(text.lines[i]);
        ASSERT_EQ(cols.size(), 11u) << text.lines[i];
        EXPECT_EQ(cols[0], files[i]);
        for (std::size_t c = 1; c < cols.size(); ++c) EXPECT_EQ(cols[c], DASH) << text.lines[i];
    }

    auto args = files;
    args.insert(args.begin(), "--json");
    const ToolRun json = runTool(dir, args);
    EXPECT_EQ(json.status, 0);
    const auto objects = jsonLines(json);
    ASSERT_EQ(objects.size(), files.size());
    for (const auto& o : objects) {
        EXPECT_TRUE(o["key"].is_null()) << o;
        EXPECT_TRUE(o["bpm"].is_null()) << o;
        EXPECT_TRUE(o["tuning"].is_null()) << o;
    }
    EXPECT_EQ(objects[0]["seconds"], 10.0);
    EXPECT_EQ(objects[1]["seconds"], 10.0);
}

// A file with no audio at all is an error like an unreadable one: one line
// on standard error, no result, exit status 1, in text and in JSON.
TEST(AnalyzeProcess, FilesWithoutAudioAreErrors) {
    TempDir dir;
    writeText(dir.file("zero-bytes.wav"), "");
    writeAudio(dir.file("no-frames.wav"), {}, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeAudio(dir.file("no-frames.aiff"), {}, 48000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    // Ogg cut right after its header pages (the first two "OggS" pages).
    writeAudio(dir.file("whole.ogg"), music(95.0, A_MINOR, 5.0, 44100.0), 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    {
        const std::string bytes = readAll(dir.file("whole.ogg"));
        std::vector<std::size_t> pages;
        for (std::size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1)) {
            pages.push_back(at);
        }
        ASSERT_GE(pages.size(), 3u);
        writeText(dir.file("headers-only.ogg"), bytes.substr(0, pages[2]));
    }
    writeText(dir.file("nothing.raw"), "");
    struct Case {
        std::vector<std::string> args;  // before the file
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {{}, "zero-bytes.wav", "the file is empty"},
        {{}, "no-frames.wav", "it holds no audio"},
        {{}, "no-frames.aiff", "it holds no audio"},
        {{}, "headers-only.ogg", "it holds no audio"},
        {{"--raw", "48000"}, "nothing.raw", "it holds no audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const bool json : {false, true}) {
            auto args = c.args;
            if (json) args.insert(args.begin(), "--json");
            const bool raw = !c.args.empty();
            args.push_back(raw ? "-" : dir.file(c.file));
            const ToolRun run = raw ? runTool(dir, args, dir.file(c.file)) : runTool(dir, args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            const auto errors = splitLines(run.err);
            ASSERT_EQ(errors.size(), 1u) << run.err;
            EXPECT_EQ(errors[0].rfind("quelvo-analyze: ", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
        }
    }
}

// MP3s as encoders write them, with and without the header that states the
// length (lame -t leaves it out), constant and variable bitrate, at each
// MPEG-1 and MPEG-2 rate: whole ones are read to their end and are no error;
// cut in half they give partial results with exit status 1.
TEST(AnalyzeProcess, Mp3sWithAndWithoutAStatedLength) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    constexpr double SECONDS = 12.0;
    struct Case {
        int rate;
        const char* bitrate;  // lame's options
        bool statesLength;
    };
    std::vector<Case> cases;
    for (const int rate : {22050, 32000, 44100, 48000}) {
        for (const char* bitrate : {"-b 128", "-V 4"}) {
            for (const bool states : {true, false}) cases.push_back({rate, bitrate, states});
        }
    }
    TempDir dir;
    std::vector<std::string> whole;
    std::vector<std::string> cut;
    for (const Case& c : cases) {
        const std::string wav = dir.file("fsm-" + std::to_string(c.rate) + ".wav");
        if (!std::filesystem::exists(wav)) {
            writeAudio(wav, music(124.0, FS_MINOR, SECONDS, c.rate), c.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
        }
        const std::string name =
            std::to_string(c.rate) + (c.bitrate[1] == 'b' ? "-cbr" : "-vbr") + (c.statesLength ? "" : "-t");
        whole.push_back(dir.file(name + ".mp3"));
        const std::string command = std::string("lame --quiet ") + c.bitrate + (c.statesLength ? "" : " -t") + " '" +
                                    wav + "' '" + whole.back() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // A little past the middle: a file that states no length and ends
        // right between two frames leaves nothing to tell it from a shorter
        // whole one, and lame's constant bitrate at 22050 Hz puts a frame
        // boundary at exactly half the bytes.
        const std::string bytes = readAll(whole.back());
        cut.push_back(dir.file(name + "-half.mp3"));
        writeText(cut.back(), bytes.substr(0, bytes.size() / 2 + 101));
    }

    std::vector<std::string> args = whole;
    args.insert(args.begin(), "--json");
    const ToolRun wholeRun = runTool(dir, args);
    EXPECT_EQ(wholeRun.status, 0);
    EXPECT_EQ(wholeRun.err, "");
    const auto wholeObjects = jsonLines(wholeRun);
    ASSERT_EQ(wholeObjects.size(), cases.size()) << wholeRun.out;

    args = cut;
    args.insert(args.begin(), "--json");
    const ToolRun cutRun = runTool(dir, args);
    EXPECT_EQ(cutRun.status, 1);
    const auto cutObjects = jsonLines(cutRun);
    ASSERT_EQ(cutObjects.size(), cases.size()) << cutRun.out;
    const auto errors = splitLines(cutRun.err);
    ASSERT_EQ(errors.size(), cases.size()) << cutRun.err;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(whole[i]);
        const Json& w = wholeObjects[i];
        EXPECT_EQ(w["partial"], false);
        EXPECT_EQ(w["sampleRate"], cases[i].rate);
        EXPECT_EQ(w["key"]["name"], "F♯ minor");
        // Every frame is read: an encoder adds at most a few frames of delay
        // and padding (without the header, nothing says how many).
        EXPECT_GE(w["seconds"].get<double>(), SECONDS - 0.01);
        EXPECT_LE(w["seconds"].get<double>(), SECONDS + 0.2);

        const Json& h = cutObjects[i];
        EXPECT_EQ(h["partial"], true);
        EXPECT_GT(h["seconds"].get<double>(), SECONDS / 2 - 0.5);
        EXPECT_LT(h["seconds"].get<double>(), SECONDS / 2 + 0.5);
        EXPECT_EQ(errors[i].rfind("quelvo-analyze: " + cut[i] + ": ", 0), 0u) << errors[i];
        EXPECT_TRUE(errors[i].ends_with(" only")) << errors[i];
    }
}

TEST(AnalyzeProcess, WrongCommandLinesExitTwoWithoutAnalysing) {
    TempDir dir;
    writeAudio(dir.file("a.wav"), music(124.0, FS_MINOR, 2.0, 48000.0), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string f = dir.file("a.wav");
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"--json"},
        {"--loud", f},
        {"--timeline", "0", f},
        {"--timeline", "-5", f},
        {"--timeline", "nan", f},
        {"--timeline", f},
        {"-j", "0", f},
        {"-j", "two", f},
        {"--raw", "48000", f},
        {"-", f},
        {"--raw", "0", "-"},
        {"--raw", "1e300", "-"},
    };
    for (const auto& args : commandLines) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        SCOPED_TRACE("quelvo-analyze" + shown);
        const ToolRun run = runTool(dir, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quelvo-analyze: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Usage: quelvo-analyze"), std::string::npos) << run.err;
    }

    const ToolRun help = runTool(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quelvo-analyze", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    // The project's one version, as quelvo says it.
    const ToolRun version = runTool(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quelvo-analyze ") + QUELVO_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// A decimal-comma locale changes neither the JSON numbers nor the text.
TEST(AnalyzeProcess, NumbersKeepTheirPointUnderACommaLocale) {
    TempDir dir;
    const auto prepared = quelvo::testing::prepareCommaLocale(QUELVO_TEST_LOCALE_DIR);
    if (prepared.state != quelvo::testing::CommaLocale::Ready) {
        GTEST_SKIP() << "no decimal-comma locale: " << prepared.detail;
    }
    std::vector<std::string> env = {std::string("LC_ALL=") + quelvo::testing::COMMA_LOCALE};
    if (!prepared.locpath.empty()) env.push_back("LOCPATH=" + prepared.locpath);

    writeAudio(dir.file("a.wav"), music(87.5, C_MAJOR, 20.0, 48000.0, 15.7), 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const ToolRun json = runTool(dir, {"--json", "--timeline", "2.5", dir.file("a.wav")}, "/dev/null", env);
    EXPECT_EQ(json.status, 0) << json.err;
    const auto objects = jsonLines(json);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["timeline"].size(), 8u);
    EXPECT_NEAR(objects[0]["bpm"]["value"].get<double>(), 87.5, 1.0);

    const ToolRun text = runTool(dir, {dir.file("a.wav")}, "/dev/null", env);
    ASSERT_EQ(text.lines.size(), 1u);
    const auto cols = splitTabs(text.lines[0]);
    ASSERT_EQ(cols.size(), 11u);
    EXPECT_EQ(cols[8].find(','), std::string::npos) << cols[8];
    EXPECT_NE(cols[8].find('.'), std::string::npos) << cols[8];
    EXPECT_NE(cols[9].find('.'), std::string::npos) << cols[9];
}

// On an interactive terminal a status line names what is being analysed and
// is wiped before the process ends; the results still go to standard output
// alone. Standard input stays open until the status has been seen, so the
// check does not depend on how fast the analysis runs.
TEST(AnalyzeProcess, StatusLineOnATerminalIsShownAndCleared) {
    ::signal(SIGPIPE, SIG_IGN);  // a tool that died early must fail the test, not end it
    TempDir dir;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    int samplesPipe[2];
    ASSERT_EQ(::pipe(samplesPipe), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, samplesPipe[0], 0);
    posix_spawn_file_actions_addclose(&actions, samplesPipe[1]);
    posix_spawn_file_actions_addopen(&actions, 1, dir.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
    std::vector<std::string> args = {QUELVO_ANALYZE_EXE, "--raw", "48000", "-"};
    auto argv = pointers(args);
    auto envStrings = environmentWith({"LC_ALL=C"});
    auto envp = pointers(envStrings);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, QUELVO_ANALYZE_EXE, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(samplesPipe[0]);

    const auto samples = music(124.0, FS_MINOR, 2.0, 48000.0);
    std::thread writer([&] {
        const char* p = reinterpret_cast<const char*>(samples.data());  // little-endian host
        std::size_t left = samples.size() * sizeof(float);
        while (left > 0) {
            const ssize_t n = ::write(samplesPipe[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    });

    std::string screen;
    auto readScreen = [&](int timeoutMs) {
        pollfd pfd{master, POLLIN, 0};
        char buf[4096];
        while (::poll(&pfd, 1, timeoutMs) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.append(buf, static_cast<std::size_t>(n));
            if (timeoutMs > 0 && screen.find("(standard input)") != std::string::npos) break;
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen.find("(standard input)") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        readScreen(200);
    }
    writer.join();
    ::close(samplesPipe[1]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    readScreen(0);
    ::close(master);

    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_NE(screen.find("\r\033[K[0/1]  0:0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(standard input)"), std::string::npos) << screen;
    EXPECT_TRUE(screen.ends_with("\r\033[K")) << screen;  // nothing left standing
    EXPECT_EQ(screen.find('\n'), std::string::npos) << screen;
    const auto lines = splitLines(readAll(dir.file("stdout.txt")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(splitTabs(lines[0]).size(), 11u);
    EXPECT_EQ(splitTabs(lines[0])[0], "-");
}

}  // namespace
}  // namespace quelvo::analyze
