// The shown precise key: the first at once, another only after it has led
// for the hold time without a break, and a restart showing the next at once.
#include "model/key_settler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvo {
namespace {

struct Step {
    double t;
    int key;       // tonic of a major key; -1: no estimate
    int expected;  // tonic shown; -1: none
};

std::optional<KeyResult> major(int tonic) {
    if (tonic < 0) {
        return std::nullopt;
    }
    KeyResult k;
    k.tonic = tonic;
    return k;
}

TEST(KeySettler, AnotherKeyShowsOnlyAfterLeadingForTheHoldTime) {
    constexpr double H = KeySettler::HOLD_SECONDS;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the first key shows at once", {{0.0, -1, -1}, {1.0, 7, 7}}},
        {"a flicker to a neighbour and back never shows",
         {{0.0, 7, 7}, {0.5, 2, 7}, {1.0, 7, 7}, {1.5, 2, 7}, {1.5 + H - 0.1, 2, 7}, {1.5 + H, 7, 7}}},
        {"a key leading for the hold time takes over",
         {{0.0, 7, 7}, {1.0, 2, 7}, {1.0 + H - 0.01, 2, 7}, {1.0 + H, 2, 2}, {1.0 + H + 0.1, 7, 2}}},
        {"a third key interrupting restarts the count",
         {{0.0, 7, 7}, {1.0, 2, 7}, {2.0, 9, 7}, {1.0 + H, 2, 7}, {1.0 + H + 0.1, 2, 7}, {1.0 + 2 * H, 2, 2}}},
        {"no estimate (a restart) lets the next key show at once", {{0.0, 7, 7}, {1.0, -1, -1}, {1.1, 2, 2}}},
    };
    for (const Case& c : cases) {
        KeySettler s;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            const std::optional<KeyResult> shown = s.update(st.t, major(st.key));
            EXPECT_EQ(shown ? static_cast<int>(shown->tonic) : -1, st.expected) << c.name << ", step " << i;
        }
    }
}

TEST(KeySettler, TheShownKeyCarriesItsLatestConfidenceAndMode) {
    KeySettler s;
    KeyResult gMajor;
    gMajor.tonic = 7;
    gMajor.conf = 0.4;
    s.update(0.0, gMajor);
    gMajor.conf = 0.9;
    EXPECT_EQ(s.update(1.0, gMajor)->conf, 0.9);
    KeyResult gMinor = gMajor;
    gMinor.minor = true;
    EXPECT_FALSE(s.update(2.0, gMinor)->minor) << "the same tonic in the other mode is another key";
    s.reset();
    EXPECT_TRUE(s.update(2.1, gMinor)->minor);
}

}  // namespace
}  // namespace quelvo
