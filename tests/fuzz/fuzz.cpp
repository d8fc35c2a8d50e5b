// Mutation fuzzing of everything quelvo-analyze reads, built under
// AddressSanitizer and UndefinedBehaviorSanitizer (float-cast-overflow and
// float-divide-by-zero included), for a bounded time:
//
//   quelvo_fuzz SECONDS CORPUS_DIR [SEED] [CRASH_DIR]
//
// Each input, a seed file of CORPUS_DIR changed by a few random edits, goes
// through three doors:
//   raw   its bytes as little-endian floats, repeated to some seconds of
//         audio, fed to an Analyzer in blocks of varying size, and once more
//         in one block: every result must be finite and both feeds alike;
//   pipe  its tail through a pipe as "--raw RATE -" does, RATE taken from
//         its first bytes and checked like the command line;
//   file  its bytes as a file opened and decoded through libsndfile.
// Both reports of every analysis must be sound (JSON that parses, text
// without control characters). A sanitizer report or a broken rule stops
// the run and leaves the input in CRASH_DIR. Inputs that end in an error
// message not seen before join the corpus, which steers the edits towards
// new parts of the decoders.
#include "analyze/analysis.h"
#include "analyze/options.h"
#include "analyze/raw_source.h"
#include "analyze/report.h"
#include "analyze/sndfile_source.h"
#include "engine/analyzer.h"

#include <nlohmann/json.hpp>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace qa = quelvo::analyze;
using Bytes = std::vector<unsigned char>;

namespace {

std::string crashDir = ".";
const Bytes* current = nullptr;
const char* currentDoor = "";
int reportFd = 2;

void say(const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t w = ::write(reportFd, line.data(), line.size());
}

std::string saveCurrent() {
    if (current == nullptr) return "(no input)";
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : *current) h = (h ^ c) * 1099511628211ull;
    char name[64];
    std::snprintf(name, sizeof name, "crash-%016llx", static_cast<unsigned long long>(h));
    const std::string path = (std::filesystem::path(crashDir) / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(current->data()), static_cast<std::streamsize>(current->size()));
    return path;
}

void onDeath() { say(std::string("quelvo_fuzz: died in door '") + currentDoor + "'; input saved as " + saveCurrent()); }

[[noreturn]] void broken(const std::string& rule) {
    say("quelvo_fuzz: " + rule + " (door '" + currentDoor + "'); input saved as " + saveCurrent());
    std::abort();
}

void checkFinite(const quelvo::ResultSnapshot& s, const char* where) {
    bool ok = std::isfinite(s.rms) && std::isfinite(s.silentSeconds) && std::isfinite(s.tuningConf);
    for (double c : s.chroma) ok = ok && std::isfinite(c);
    if (s.key) ok = ok && std::isfinite(s.key->conf) && s.key->tonic >= 0 && s.key->tonic < 12;
    if (s.bpm) ok = ok && std::isfinite(s.bpm->value) && std::isfinite(s.bpm->conf);
    if (s.tuningCents) ok = ok && std::isfinite(*s.tuningCents);
    if (!ok) broken(std::string("a result that is not finite ") + where);
}

bool sameSnapshot(const quelvo::ResultSnapshot& a, const quelvo::ResultSnapshot& b) {
    return a.key == b.key && a.bpm == b.bpm && a.rms == b.rms && a.chroma == b.chroma &&
           a.tuningCents == b.tuningCents && a.tuningConf == b.tuningConf && a.silentSeconds == b.silentSeconds &&
           a.generation == b.generation;
}

void checkReports(const std::string& path, const qa::FileResult& r) {
    checkFinite(r.final, "in a file's final result");
    for (const auto& p : r.timeline) checkFinite(p.estimate, "in a timeline point");
    const std::string json = qa::jsonReport(path, r, true);
    nlohmann::json o;
    try {
        o = nlohmann::json::parse(json);
    } catch (const std::exception& e) {
        broken(std::string("JSON report does not parse: ") + e.what());
    }
    if (!o["partial"].is_boolean()) broken("JSON report without \"partial\"");
    if (o["partial"].get<bool>() != r.partial.has_value()) broken("JSON \"partial\" disagrees");
    for (char c : qa::textReport(path, r)) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            broken("control character in the text report");
    }
}

float floatAt(const Bytes& b, std::size_t i) {
    std::uint32_t w = 0;
    for (int k = 3; k >= 0; --k) w = (w << 8) | b[i * 4 + static_cast<std::size_t>(k)];
    return std::bit_cast<float>(w);
}

// Door "raw": the engine itself.
void rawDoor(const Bytes& in, std::mt19937& rng) {
    currentDoor = "raw";
    const std::size_t n = in.size() / 4;
    if (n == 0) return;
    // Low rates: the work goes by hops of 512 samples whatever the rate, and
    // 6.5 s (enough for a tempo) is then only some 50 of them.
    static const double rates[] = {4000.0, 2000.0, 6000.0, 128.0 / 3.0 + 0.01, 3000.0};
    const double rate = rates[in.size() % std::size(rates)];
    const auto total = static_cast<std::size_t>(6.5 * rate);
    std::vector<float> samples(std::max(total, n));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = floatAt(in, i % n);

    quelvo::Analyzer blocks(rate);
    quelvo::Analyzer whole(rate);
    std::uniform_int_distribution<std::size_t> size(1, 3000);
    for (std::size_t pos = 0; pos < samples.size();) {
        const std::size_t take = std::min(size(rng), samples.size() - pos);
        blocks.feed(std::span<const float>(samples).subspan(pos, take));
        checkFinite(blocks.snapshot(), "while feeding");
        pos += take;
    }
    whole.feed(samples);
    if (!sameSnapshot(blocks.snapshot(), whole.snapshot())) broken("block sizes changed the result");
}

// Door "pipe": --raw RATE - as the command line takes it.
void pipeDoor(const Bytes& in) {
    currentDoor = "pipe";
    // Mostly a plain rate; when the first byte is small, the text after it.
    std::string rateText;
    std::size_t from = 0;
    if (!in.empty() && in[0] < 0x40) {
        const std::size_t len = std::min<std::size_t>(in[0] % 12, in.size() - 1);
        rateText.assign(in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(len));
        from = 1 + len;
    } else {
        rateText = std::to_string(4000 + 4000 * (in.empty() ? 0 : in[0] % 6));
        from = in.empty() ? 0 : 1;
    }
    const qa::ParsedArgs args = qa::parseArgs({"--raw", rateText, "-"});
    if (!args.error.empty()) {
        if (args.error.find('\n') != std::string::npos) broken("a command-line message of two lines");
        return;
    }
    // A pipe holds 64 KiB: write it all, then read it like standard input.
    const std::size_t length = std::min<std::size_t>(in.size() - from, 60000);
    int fds[2];
    if (::pipe(fds) != 0) return;
    if (length > 0 && ::write(fds[1], in.data() + from, length) != static_cast<ssize_t>(length)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::close(fds[1]);
    try {
        qa::RawSource source(fds[0], *args.options.rawRate);
        const qa::FileResult r = qa::analyse(source, 0.25);
        checkReports("-", r);
    } catch (const qa::SourceError&) {
    } catch (const std::invalid_argument&) {
    }
    ::close(fds[0]);
}

// Door "file": the bytes as an audio file of any format libsndfile knows.
std::string fileDoor(const Bytes& in) {
    currentDoor = "file";
    const int fd = ::memfd_create("quelvo-fuzz", MFD_CLOEXEC);
    if (fd < 0) return "no memfd";
    std::string outcome = "analysed";
    if (!in.empty() && ::write(fd, in.data(), in.size()) != static_cast<ssize_t>(in.size())) {
        ::close(fd);
        return "short write";
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const auto source = qa::openAudioFile(path);
        const qa::FileResult r = qa::analyse(*source, 0.5);
        checkReports(path, r);
        if (r.partial) outcome = "partial: " + *r.partial;
    } catch (const qa::SourceError& e) {
        outcome = e.what();
    } catch (const std::invalid_argument& e) {
        outcome = e.what();
    } catch (const std::bad_alloc&) {
        outcome = "out of memory";
    }
    ::close(fd);
    // Numbers in messages (frame counts, rates) would make every input new.
    std::string shape;
    for (char c : outcome) {
        if (!(c >= '0' && c <= '9')) shape += c;
    }
    return shape;
}

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& corpus, std::mt19937& rng) {
    Bytes b = seed;
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    static const std::uint32_t words[] = {0x7fc00000u, 0x7f800000u, 0xff800000u, 0x5e5e5e5eu,
                                          0x7f7fffffu, 0xff7fffffu, 0x00000001u, 0x80000000u,
                                          0x7fffffffu, 0xffffffffu, 0x00000000u, 0x5d5e0b6bu /* 1e18f */,
                                          0x3f800000u, 0x0000ffffu};
    const std::size_t edits = 1 + below(6);
    for (std::size_t e = 0; e < edits; ++e) {
        switch (below(9)) {
        case 0:
            if (!b.empty()) b[below(b.size())] ^= static_cast<unsigned char>(1u << below(8));
            break;
        case 1:
            if (!b.empty()) b[below(b.size())] = static_cast<unsigned char>(below(256));
            break;
        case 2:
            if (b.size() >= 4) {
                const std::uint32_t w = words[below(std::size(words))];
                const std::size_t at = below(b.size() - 3);
                for (int k = 0; k < 4; ++k)
                    b[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(w >> (8 * k));
            }
            break;
        case 3:
            if (!b.empty()) b.resize(below(b.size()));  // cut short
            break;
        case 4:
            if (b.size() > 1) {
                const std::size_t at = below(b.size());
                const std::size_t len = 1 + below(std::min<std::size_t>(b.size() - at, 256));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
            }
            break;
        case 5:
            if (!b.empty() && b.size() < 60000) {
                const std::size_t at = below(b.size());
                const std::size_t len = 1 + below(std::min<std::size_t>(b.size() - at, 512));
                const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at),
                                  b.begin() + static_cast<std::ptrdiff_t>(at + len));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), piece.begin(), piece.end());
            }
            break;
        case 6: {
            const std::size_t len = 1 + below(64);
            const std::size_t at = below(b.size() + 1);
            Bytes junk(len);
            for (auto& c : junk) c = static_cast<unsigned char>(below(256));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
            break;
        }
        case 7:
            if (!corpus.empty()) {  // the tail of another input after this one's head
                const Bytes& other = corpus[below(corpus.size())];
                const std::size_t keep = below(b.size() + 1);
                const std::size_t from = below(other.size() + 1);
                b.resize(keep);
                b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            }
            break;
        default:
            if (!b.empty()) {  // a run of one byte value, as in a length field
                const std::size_t at = below(b.size());
                const std::size_t len = 1 + below(std::min<std::size_t>(b.size() - at, 8));
                std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), len, below(2) ? 0xff : 0x00);
            }
        }
    }
    if (b.size() > 65536) b.resize(65536);
    return b;
}

}  // namespace

// Leaks inside the decoder libraries on their error paths are theirs, not
// this program's (libvorbis keeps what vorbis_info_init allocated when
// libsndfile gives up on a damaged Ogg header).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbis.so\nleak:libvorbisenc.so\nleak:libogg.so\nleak:libsndfile.so\n"
           "leak:libFLAC.so\nleak:libmpg123.so\nleak:libopus.so\n";
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quelvo_fuzz SECONDS CORPUS_DIR [SEED] [CRASH_DIR]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const std::uint32_t seed = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 20261216u;
    if (argc > 4) crashDir = argv[4];

    std::vector<Bytes> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(corpus.begin(), corpus.end());
    if (corpus.empty()) {
        std::fprintf(stderr, "quelvo_fuzz: no seed files in %s\n", argv[2]);
        return 2;
    }
    const std::size_t seeds = corpus.size();

    // The MP3 decoder under libsndfile writes warnings straight to standard
    // error, thousands of them here: descriptor 2 goes to /dev/null, while
    // the sanitizers and this program report on a copy of the real one.
    reportFd = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    if (reportFd < 0 || null < 0 || ::dup2(null, 2) < 0) return 2;
    ::close(null);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reportFd)));
    __sanitizer_set_death_callback(onDeath);

    std::mt19937 rng(seed);
    std::set<std::string> outcomes;
    std::uint64_t executions = 0;
    double doorSeconds[3] = {0.0, 0.0, 0.0};
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    // Every seed once as it is, then mutants of them.
    for (std::size_t i = 0; std::chrono::steady_clock::now() < end || i < seeds; ++i) {
        const Bytes input =
            i < seeds
                ? corpus[i]
                : mutate(corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(rng)], corpus, rng);
        current = &input;
        const auto t0 = std::chrono::steady_clock::now();
        rawDoor(input, rng);
        const auto t1 = std::chrono::steady_clock::now();
        pipeDoor(input);
        const auto t2 = std::chrono::steady_clock::now();
        const std::string outcome = fileDoor(input);
        const auto t3 = std::chrono::steady_clock::now();
        doorSeconds[0] += std::chrono::duration<double>(t1 - t0).count();
        doorSeconds[1] += std::chrono::duration<double>(t2 - t1).count();
        doorSeconds[2] += std::chrono::duration<double>(t3 - t2).count();
        if (outcomes.insert(outcome).second && i >= seeds && corpus.size() < 2000) corpus.push_back(input);
        current = nullptr;
        ++executions;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    std::snprintf(line, sizeof line,
                  "quelvo_fuzz: %llu inputs in %.1f s (raw %.1f s, pipe %.1f s, file %.1f s), seed %u, "
                  "%zu seeds, %zu distinct outcomes, corpus grew to %zu, no findings",
                  static_cast<unsigned long long>(executions), took, doorSeconds[0], doorSeconds[1], doorSeconds[2],
                  seed, seeds, outcomes.size(), corpus.size());
    say(line);
    return 0;
}
