// Flips of the shown precise key in the first 20 s of each piece: the key as
// estimated (what the window showed before the key settled) and as shown
// through the KeySettler. Feeds each file as the live analysis gets it and
// reads the key every 0.15 s of audio, as the window's poll does; a flip is a
// change of the shown key after the first one shown.
//
//   quelvo_key_flips FILE...     one line per file, then the totals
#include "engine/analyzer.h"
#include "model/key_settler.h"

#include <sndfile.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double WINDOW_SECONDS = 20.0;
constexpr double POLL_SECONDS = 0.15;

struct Flips {
    int raw = 0;
    int settled = 0;
    double firstKeyAt = -1.0;
    bool lagging = false;  // the key shown at the end is not the one estimated
};

int changes(std::optional<quelvo::KeyResult>& last, const std::optional<quelvo::KeyResult>& now) {
    if (!now) {
        return 0;
    }
    const bool changed = last && (last->tonic != now->tonic || last->minor != now->minor);
    last = now;
    return changed ? 1 : 0;
}

std::optional<Flips> measure(const char* path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "quelvo_key_flips: %s: %s\n", path, sf_strerror(nullptr));
        return std::nullopt;
    }
    quelvo::Analyzer a(static_cast<double>(info.samplerate));
    a.setKeyMethod(quelvo::KeyMethod::Precise);
    quelvo::KeySettler settler;
    Flips flips;
    std::optional<quelvo::KeyResult> lastRaw, lastShown;
    const auto pollFrames = static_cast<sf_count_t>(POLL_SECONDS * info.samplerate);
    std::vector<float> frames(static_cast<std::size_t>(pollFrames * info.channels));
    std::vector<float> mono(static_cast<std::size_t>(pollFrames));
    double t = 0.0;
    while (t < WINDOW_SECONDS) {
        const sf_count_t got = sf_readf_float(f, frames.data(), pollFrames);
        if (got <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < info.channels; ++c) {
                sum += frames[static_cast<std::size_t>(i * info.channels + c)];
            }
            mono[static_cast<std::size_t>(i)] = sum / static_cast<float>(info.channels);
        }
        a.feed(std::span<const float>(mono.data(), static_cast<std::size_t>(got)));
        t += static_cast<double>(got) / info.samplerate;
        const std::optional<quelvo::KeyResult> raw = a.key();
        if (raw && flips.firstKeyAt < 0) {
            flips.firstKeyAt = t;
        }
        flips.raw += changes(lastRaw, raw);
        flips.settled += changes(lastShown, settler.update(t, raw));
    }
    sf_close(f);
    flips.lagging = lastRaw && lastShown && (lastRaw->tonic != lastShown->tonic || lastRaw->minor != lastShown->minor);
    return flips;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quelvo_key_flips FILE...\n");
        return 2;
    }
    int pieces = 0, raw = 0, settled = 0, rawOver1 = 0, settledOver1 = 0, lagging = 0;
    std::printf("file\tfirst key (s)\tflips as estimated\tflips shown\tshown differs at the end\n");
    for (int i = 1; i < argc; ++i) {
        const std::optional<Flips> f = measure(argv[i]);
        if (!f) {
            continue;
        }
        ++pieces;
        raw += f->raw;
        settled += f->settled;
        rawOver1 += f->raw > 1;
        settledOver1 += f->settled > 1;
        lagging += f->lagging;
        std::printf("%s\t%.2f\t%d\t%d\t%s\n", argv[i], f->firstKeyAt, f->raw, f->settled, f->lagging ? "yes" : "no");
    }
    if (pieces == 0) {
        return 1;
    }
    std::printf(
        "\n%d pieces, first %.0f s: flips as estimated %.2f per piece (%d pieces with more than 1), "
        "shown %.2f per piece (%d with more than 1); at 20 s the shown key is not the estimate in %d\n",
        pieces, WINDOW_SECONDS, static_cast<double>(raw) / pieces, rawOver1, static_cast<double>(settled) / pieces,
        settledOver1, lagging);
    return 0;
}
