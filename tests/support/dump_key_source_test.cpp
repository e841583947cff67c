/*
 * Tests where the dump hotkey gets its key states from, and the hotkey running over the
 * input-device reader. The first part hands open_dump_key_source() openers that succeed or throw
 * as a table says, then checks which source came back and what was logged. The second part writes
 * kernel-style key events into a FIFO, which the reader opens as if it were a device, and counts
 * the dumps the poller makes. After each change of keys it waits for a whole poll before it looks
 * at the count.
 */
#include "support/dump_key_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/evdev_key_state_source.h"
#include "platform/fake_key_state_source.h"
#include "support/global_dump_hotkey.h"
#include "support/key_source_test_support.h"
#include "support/log_capture_test_support.h"

namespace velmora {
namespace {

using platform::KeyStateUnavailable;
using testing::LogCapture;

// Worded like a refusal by the input-device reader and ending in the group hint, which the tests
// look for in the log line or in the final error.
const std::string REFUSED = std::string("the input devices in /dev/input cannot be read (") +
                            "/dev/input/event3: permission denied); " + platform::INPUT_GROUP_HINT;

// One combination of openers that work or fail, with the expected result. The level is WARNING
// only where X11 stands in under Wayland; the hint is expected wherever the input devices were
// refused.
struct SourceCase {
    const char* name;
    bool input_devices_open;
    bool x11_opens;
    bool wayland;
    const char* chosen;     // "input", "x11", or "none"
    const char* log_level;  // of the line that names the source
    bool log_has_hint;
};

TEST(DumpKeySource, InputDevicesFirstThenX11AndTheLogNamesTheSourceAndTheRemedy) {
    const SourceCase cases[] = {
        {"readable input devices", true, true, true, "input", "INFO", false},
        {"locked devices under Wayland", false, true, true, "x11", "WARNING", true},
        {"locked devices under X11", false, true, false, "x11", "INFO", true},
        {"neither", false, false, true, "none", "", true},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = std::make_shared<platform::FakeKeyStateSource>();
        auto x11 = std::make_shared<platform::FakeKeyStateSource>();
        // The lambdas capture by reference and are called while open_dump_key_source() runs,
        // inside the same pass of the loop.
        const DumpKeyOpeners openers{
            .input_devices = [&]() -> std::shared_ptr<platform::KeyStateSource> {
                if (!c.input_devices_open) {
                    throw KeyStateUnavailable(REFUSED);
                }
                return input;
            },
            .x11 = [&]() -> std::shared_ptr<platform::KeyStateSource> {
                if (!c.x11_opens) {
                    throw KeyStateUnavailable("no X display (DISPLAY is not set)");
                }
                return x11;
            },
            .session = {.kind = c.wayland ? "wayland" : "x11", .wayland = c.wayland},
        };
        LogCapture log;
        std::shared_ptr<platform::KeyStateSource> chosen;
        std::string failure;
        // When both openers throw, the function throws too: `chosen` stays null and `failure`
        // keeps the text for the checks below.
        try {
            chosen = open_dump_key_source(openers);
        } catch (const KeyStateUnavailable& e) {
            failure = e.what();
        }
        const std::string expected = c.chosen;
        // Compares pointers, so it tells the two fakes apart although they are of one type. The
        // cast gives the whole conditional the base pointer type that `chosen` has.
        EXPECT_EQ(chosen, expected == "input" ? input
                          : expected == "x11" ? std::shared_ptr<platform::KeyStateSource>(x11)
                                              : nullptr);
        const auto lines = log.matching("Global dump hotkey reads the keys");
        if (expected == "none") {
            EXPECT_TRUE(lines.empty());
            EXPECT_NE(failure.find(platform::INPUT_GROUP_HINT), std::string::npos) << failure;
            EXPECT_NE(failure.find("X11: no X display"), std::string::npos) << failure;
            // No source was named, so there is no lines[0] for the checks that follow.
            continue;
        }
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0].level, c.log_level);
        EXPECT_EQ(lines[0].message.find(expected == "input" ? "from the input devices"
                                                            : "through X11") != std::string::npos,
                  true)
            << lines[0].message;
        EXPECT_EQ(lines[0].message.find(platform::INPUT_GROUP_HINT) != std::string::npos,
                  c.log_has_hint)
            << lines[0].message;
    }
}

// The poller over the input-device reader, fed a recorded stream through a FIFO.
class HotkeyOverInputDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("velmora-hotkey-evdev-" + std::to_string(::getpid()));
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        std::filesystem::create_directories(folder);
        const std::string path = (folder / "event0").string();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // On Linux, O_RDWR opens a FIFO at once even with no reader, where O_WRONLY with
        // O_NONBLOCK would fail. The open descriptor also keeps the reader from seeing an end of
        // file between events.
        writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
    }
    void TearDown() override {
        ::close(writer);
        std::filesystem::remove_all(folder);
    }

    // Writes one key event as the kernel would: value 1 is a press, 0 a release and 2 an
    // autorepeat. The second event closes the group; its code stays zero from the initialisation,
    // which is SYN_REPORT.
    void press(int code, int value) {
        input_event events[2]{};
        events[0].type = EV_KEY;
        events[0].code = static_cast<std::uint16_t>(code);
        events[0].value = value;
        events[1].type = EV_SYN;
        ASSERT_EQ(::write(writer, events, sizeof events), static_cast<ssize_t>(sizeof events));
    }

    std::filesystem::path folder;
    int writer = -1;
};

TEST_F(HotkeyOverInputDevicesTest, OneDumpPerChordHoweverLongItIsHeld) {
    platform::EvdevCalls calls = platform::EvdevCalls::system();
    // A FIFO is no input device and cannot be asked which keys it has, so the answer is fixed to
    // yes. The other calls stay the system's.
    calls.has_ctrl_keys = [](int) { return true; };
    // `keys` and `dumps` are declared before the hotkey, so they outlive it and its poller. The
    // factory fills `keys` during start(), and the test uses it right afterwards.
    std::shared_ptr<testing::CountingKeySource> keys;
    std::atomic<int> dumps{0};
    DualCtrlDumpHotkey hotkey(
        [&] { ++dumps; }, 0.001,
        [&] {
            keys = std::make_shared<testing::CountingKeySource>(
                platform::open_evdev_key_state_source(folder.string(), calls));
            return keys;
        });
    hotkey.start();
    ASSERT_TRUE(hotkey.running());

    press(KEY_LEFTCTRL, 1);
    press(KEY_A, 1);  // Ctrl+A on the way: not part of the chord
    // Without this wait a count of zero could merely mean that the events had not been read yet.
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 0);
    press(KEY_RIGHTCTRL, 1);
    // Autorepeats of keys that are already down must not look like new presses: five rounds, each
    // polled, still leave one dump.
    for (int repeat = 0; repeat < 5; ++repeat) {
        press(KEY_RIGHTCTRL, 2);
        press(KEY_LEFTCTRL, 2);
        ASSERT_TRUE(keys->wait_for_a_whole_poll());
    }
    EXPECT_EQ(dumps.load(), 1);
    // Letting go of one key and pressing it again is the same chord.
    press(KEY_RIGHTCTRL, 0);
    // Lets the poller see the release by itself; otherwise the release and the next press could
    // fall into one poll and the case would go untested.
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    press(KEY_RIGHTCTRL, 1);
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 1);
    // Both up re-arms; the next chord is the next DUMP.
    press(KEY_RIGHTCTRL, 0);
    press(KEY_LEFTCTRL, 0);
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    press(KEY_RIGHTCTRL, 1);
    press(KEY_LEFTCTRL, 1);
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 2);
    hotkey.stop();
}

}  // namespace
}  // namespace velmora
