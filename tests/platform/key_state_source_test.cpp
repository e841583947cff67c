// Without an X server: the key source says why it cannot work instead of failing
// later or taking the process down.
#include <gtest/gtest.h>

#include "platform/x11_key_state_source.h"
#include "support/process_test_support.h"

namespace velmora::platform {
namespace {

std::string unavailable_reason(const std::string& display_name) {
    try {
        open_x11_key_state_source(display_name);
    } catch (const KeyStateUnavailable& failure) {
        return failure.what();
    }
    return "opened";
}

TEST(X11KeyStateSourceWithoutServer, ReportsTheMissingOrUnreachableDisplay) {
    velmora::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    EXPECT_EQ(unavailable_reason(""), "no X display (DISPLAY is not set)");
    // A display number that no server on this machine uses.
    EXPECT_EQ(unavailable_reason(":32001"), "cannot open X display ':32001'");
}

}  // namespace
}  // namespace velmora::platform
