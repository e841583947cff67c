// Runs inside a private X server; key presses come from xdotool (XTEST), a client
// of its own, as a real keyboard's would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x11_key_state_source.h"

namespace velmora::platform {
namespace {

void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
}

bool down(KeyStateSource& keys, int vk) {
    return (keys.async_key_state(vk) & KEY_DOWN_MASK) != 0;
}

// One source for the whole suite: an X server that loses its last client resets, and a
// test that connects during the reset is refused.
class X11KeyStateSourceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { keys = open_x11_key_state_source(); }
    static void TearDownTestSuite() { keys.reset(); }

    static inline std::shared_ptr<KeyStateSource> keys;
};

TEST_F(X11KeyStateSourceTest, ReadsEachCtrlKeyOfTheWholeDisplay) {
    EXPECT_FALSE(down(*keys, VK_LCONTROL));
    EXPECT_FALSE(down(*keys, VK_RCONTROL));

    xdotool("keydown Control_L");
    EXPECT_TRUE(down(*keys, VK_LCONTROL));
    EXPECT_FALSE(down(*keys, VK_RCONTROL));

    // xdotool presses Left Ctrl as the Control modifier of any Ctrl key, so Right Ctrl
    // is tried together with it; Left alone above tells the two keys apart.
    xdotool("keydown Control_L Control_R");
    EXPECT_TRUE(down(*keys, VK_LCONTROL));
    EXPECT_TRUE(down(*keys, VK_RCONTROL));

    xdotool("keyup Control_L Control_R");
    EXPECT_FALSE(down(*keys, VK_LCONTROL));
    EXPECT_FALSE(down(*keys, VK_RCONTROL));
}

TEST_F(X11KeyStateSourceTest, KeyItDoesNotKnowIsReportedUnavailable) {
    EXPECT_THROW(keys->async_key_state(0x41), KeyStateUnavailable);
}

}  // namespace
}  // namespace velmora::platform
