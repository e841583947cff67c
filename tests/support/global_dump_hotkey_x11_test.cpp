// Runs inside a private X server: real key presses made with xdotool (XTEST), read
// through the X11 key source while a window of another client has the focus.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "support/dump_key_source.h"
#include "support/focused_window_test_support.h"
#include "support/global_dump_hotkey.h"
#include "support/key_source_test_support.h"
#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
}

class DualCtrlDumpHotkeyX11Test : public ::testing::Test {
  protected:
    void TearDown() override { xdotool("keyup Control_L Control_R"); }

    // A member, so its connection outlives TearDown: an X server that loses its last
    // client resets, and xdotool would be refused during the reset.
    testing::FocusedWindow window;
    std::shared_ptr<testing::CountingKeySource> keys;
};

TEST_F(DualCtrlDumpHotkeyX11Test, BothCtrlKeysFireOneDumpWhileAnotherWindowHasTheFocus) {
    ASSERT_TRUE(window.has_focus());
    testing::LogCapture log;
    std::atomic<int> dumps{0};
    DualCtrlDumpHotkey hotkey(
        [&] { ++dumps; }, 0.01,
        [this] {
            keys = std::make_shared<testing::CountingKeySource>(open_dump_key_source());
            return keys;
        });
    hotkey.start();
    ASSERT_TRUE(hotkey.running());
    EXPECT_EQ(log.count("Global dump hotkey active (Left Ctrl + Right Ctrl)"), 1U);

    xdotool("keydown Control_L");
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 0);

    xdotool("keydown Control_L Control_R");
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    ASSERT_TRUE(keys->wait_for_more_reads(20));  // held for ten more polls
    EXPECT_EQ(dumps.load(), 1);

    xdotool("keyup Control_L Control_R");
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    xdotool("keydown Control_L Control_R");
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 2);
    EXPECT_TRUE(window.has_focus()) << "the presses must reach the focused window untouched";
}

}  // namespace
}  // namespace velmora
