/*
 * Checks that a SystemAudioTap without a sound server fails to start with the same error each
 * time, and that stop() may be called before, between and after such attempts. The fixture changes
 * the environment before the tap exists and puts it back after the test.
 */
#include <gtest/gtest.h>

#include <pulse/def.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capture/system_audio_tap.h"

namespace quelvo {
namespace {

// Points libpulse at a socket that does not exist, in a directory of our own,
// for the duration of a test.
class NoServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/quelvo-nopa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        set("PULSE_SERVER", "unix:" + dir_ + "/missing.sock");
        set("XDG_RUNTIME_DIR", dir_);
        set("XDG_CONFIG_HOME", dir_);
        set("HOME", dir_);
        // Saved by hand, since set() can only assign a value and this one has to go.
        saved_.emplace_back("DISPLAY", getenvOr("DISPLAY"));
        unsetenv("DISPLAY");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            // No value means the variable was not set before; it is removed again, not left empty.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    static std::optional<std::string> getenvOr(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }

    void set(const char* name, const std::string& value) {
        // The old value has to be read before setenv replaces it.
        saved_.emplace_back(name, getenvOr(name));
        setenv(name, value.c_str(), 1);
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(NoServer, StartFailsAtTheFirstStepEveryTimeAndStopIsHarmlessAnyTime) {
    // Declared before the tap, so it outlives the tap and the callback that refers to it.
    std::atomic<bool> delivered{false};
    SystemAudioTap tap;
    tap.stop();  // fresh
    tap.stop();

    // The second round shows that a failed start leaves nothing behind that changes the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            tap.start([&](std::vector<float>) { delivered = true; });
            ADD_FAILURE() << "start() succeeded without a server";
        } catch (const CAError& e) {
            EXPECT_EQ(e.what, "Creating the system audio tap");
            // A libpulse error code, not one of ours and not "no error".
            EXPECT_GT(e.status, 0);
            EXPECT_LT(e.status, PA_ERR_MAX);
        }
        tap.stop();  // failed
        tap.stop();
    }
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace quelvo
