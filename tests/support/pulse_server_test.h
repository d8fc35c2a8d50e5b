#pragma once

// The fixture of tests that each run on a private PulseAudio server of their
// own (tests/support/pulse_server.h): derive a suite's fixture from it. The
// server is up, with its null sink as the default, when the test body runs;
// when it could not start, the test fails with the reason and its body does
// not run.
#include "tests/support/pulse_server.h"

#include <gtest/gtest.h>

namespace quelvo::test {

class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }

    PulseServer server;
};

}  // namespace quelvo::test
