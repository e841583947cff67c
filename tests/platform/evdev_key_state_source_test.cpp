// The input-device reader against recorded event streams: each "device" is a FIFO
// in a folder of the test's own, written with input_event records as the kernel
// writes them; the calls that need a real device (its capabilities, its key state,
// a vanished or locked device) are played by the test.
#include "platform/evdev_key_state_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace velmora::platform {
namespace {

// Builds a key event. The value is 1 for a press, 0 for a release and 2 for auto-repeat; the
// timestamp stays zero.
input_event key(int code, int value) {
    input_event event{};
    event.type = EV_KEY;
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return event;
}

input_event other(int type, int code, int value) {
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return event;
}

const input_event SYN = other(EV_SYN, SYN_REPORT, 0);

struct EventCase {
    const char* name;
    std::vector<input_event> events;
    bool left;
    bool right;
};

// Each case starts with both keys up and applies its events in order. The scan code and relative
// move cases reuse the Ctrl codes under another event type, so a reader that looked at the code
// alone would fail them.
TEST(ApplyInputEvent, OnlyTheTwoCtrlKeysMoveTheState) {
    const EventCase cases[] = {
        {"left press", {key(KEY_LEFTCTRL, 1), SYN}, true, false},
        {"both pressed", {key(KEY_LEFTCTRL, 1), SYN, key(KEY_RIGHTCTRL, 1), SYN}, true, true},
        {"auto-repeat keeps it down", {key(KEY_RIGHTCTRL, 1), key(KEY_RIGHTCTRL, 2)}, false, true},
        {"press then release", {key(KEY_LEFTCTRL, 1), key(KEY_LEFTCTRL, 0)}, false, false},
        {"other keys are ignored",
         {key(KEY_A, 1), key(KEY_LEFTSHIFT, 1), key(KEY_RIGHTALT, 1), key(KEY_CAPSLOCK, 1)},
         false,
         false},
        {"a scan code or a relative move that shares the Ctrl code is not a key",
         {other(EV_MSC, KEY_LEFTCTRL, 1), other(EV_REL, KEY_RIGHTCTRL, 1)},
         false,
         false},
        {"another key's release leaves Ctrl down",
         {key(KEY_LEFTCTRL, 1), key(KEY_C, 1), key(KEY_C, 0)},
         true,
         false},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        CtrlKeys keys;
        for (const input_event& event : c.events) {
            // False means that the state in keys can be relied on; the check after the loop shows
            // the one event here that returns true.
            EXPECT_FALSE(apply_input_event(event, keys));
        }
        EXPECT_EQ(keys.left, c.left);
        EXPECT_EQ(keys.right, c.right);
    }
    CtrlKeys keys;
    // SYN_DROPPED says that the kernel has lost events, so the tracked state may be stale. The
    // true result tells the caller to ask the device for its key state.
    EXPECT_TRUE(apply_input_event(other(EV_SYN, SYN_DROPPED, 0), keys));
}

// A folder of FIFOs named like event devices, each with a write end kept by the test.
class EvdevFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("velmora-evdev-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }

    void TearDown() override {
        for (const auto& [name, fd] : writers) {
            ::close(fd);
        }
        std::filesystem::remove_all(folder);
    }

    void add_device(const std::string& name) {
        const std::string path = (folder / name).string();
        // An ASSERT in a helper leaves only the helper; the test itself goes on.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Read-write, so opening never waits for a reader and reads see no end of file.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        writers[name] = fd;
    }

    void write_events(const std::string& name, const std::vector<input_event>& events) {
        const auto bytes = static_cast<ssize_t>(events.size() * sizeof(input_event));
        ASSERT_EQ(::write(writers.at(name), events.data(), static_cast<std::size_t>(bytes)), bytes);
    }

    // The system's calls, but every FIFO is a keyboard with both keys up unless the
    // test says otherwise, and some devices are locked or vanish.
    EvdevCalls calls() {
        EvdevCalls calls = EvdevCalls::system();
        auto system_open = calls.open;
        // Failures are returned as negative errno values, the form in which the source expects
        // them. The callbacks capture the fixture, so a source built with them must not be used
        // after it.
        calls.open = [this, system_open](const std::string& path) {
            if (refused.count(std::filesystem::path(path).filename().string()) != 0) {
                return -EACCES;
            }
            const int fd = system_open(path);
            // Later callbacks get only a descriptor, so its device name is noted here. A
            // descriptor number that is used again simply gets the new name.
            fd_names[fd] = std::filesystem::path(path).filename().string();
            return fd;
        };
        auto system_read = calls.read;
        calls.read = [this, system_read](int fd, input_event* events, int capacity) -> long {
            // Checked at each read, so a test can let a device vanish after it has been opened.
            if (vanished.count(fd_names[fd]) != 0) {
                return -ENODEV;
            }
            return system_read(fd, events, capacity);
        };
        calls.has_ctrl_keys = [this](int fd) { return not_keyboards.count(fd_names[fd]) == 0; };
        // As on a kernel without event masks: every event reaches the reader.
        calls.pass_ctrl_keys_only = [this](int fd) {
            // Noted for the test, then answered with false: the reader cannot count on the
            // kernel's filter and has to ignore other keys itself.
            masked.insert(fd_names[fd]);
            return false;
        };
        calls.ctrl_keys_now = [this](int fd, CtrlKeys& keys) {
            const auto held = held_at_open.find(fd_names[fd]);
            keys = held == held_at_open.end() ? CtrlKeys{} : held->second;
            // Counted so that a test can prove how often the state was asked for, not just that
            // the result was right.
            ++state_reads;
            return true;
        };
        return calls;
    }

    // Asking for a key also makes the source read waiting events, so a test can write events and
    // query straight away, with no thread or delay.
    bool down(KeyStateSource& source, int vk) {
        return (source.async_key_state(vk) & KEY_DOWN_MASK) != 0;
    }

    std::filesystem::path folder;
    std::map<std::string, int> writers;
    std::map<int, std::string> fd_names;
    std::set<std::string> refused;
    std::set<std::string> vanished;
    std::set<std::string> not_keyboards;
    std::set<std::string> masked;  // the kernel was asked to pass only the Ctrl keys
    // The state a device reports when asked directly; a device without an entry has both keys up.
    std::map<std::string, CtrlKeys> held_at_open;
    int state_reads = 0;
};

TEST_F(EvdevFolderTest, OpensOnlyKeyboardsAmongTheEventDevices) {
    add_device("event0");
    add_device("event1");  // a mouse: no Ctrl keys
    add_device("event10");
    add_device("mouse0");  // not an event device at all
    not_keyboards.insert("event1");
    EXPECT_EQ(list_event_devices(folder.string()),
              (std::vector<std::string>{"event0", "event1", "event10"}));
    EvdevKeyStateSource source(folder.string(), calls());
    const EvdevScan found = source.scan();
    // event1 opens but has no Ctrl keys, so it counts neither as a keyboard nor as refused. mouse0
    // is not even listed. The masked set shows that only the two devices kept were asked to
    // filter.
    EXPECT_EQ(found.keyboards, 2);
    EXPECT_EQ(found.refused, 0);
    EXPECT_EQ(source.open_devices(), 2);
    EXPECT_EQ(masked, (std::set<std::string>{"event0", "event10"}));
}

TEST_F(EvdevFolderTest, AChordAcrossTwoKeyboardsIsSeenAndOtherKeysChangeNothing) {
    add_device("event0");
    add_device("event1");
    auto source = open_evdev_key_state_source(folder.string(), calls());
    write_events("event0", {key(KEY_A, 1), SYN, key(KEY_LEFTCTRL, 1), SYN});
    EXPECT_TRUE(down(*source, VK_LCONTROL));
    EXPECT_FALSE(down(*source, VK_RCONTROL));
    // The right key is pressed on the second device while the left one is held on the first. The
    // answer must combine the devices, not reflect the one read last.
    write_events("event1", {key(KEY_RIGHTCTRL, 1), SYN, key(KEY_RIGHTCTRL, 2), SYN});
    EXPECT_TRUE(down(*source, VK_LCONTROL));
    EXPECT_TRUE(down(*source, VK_RCONTROL));
    // Releasing the left key on event0 must not touch the right key held on event1.
    write_events("event0", {key(KEY_LEFTCTRL, 0), SYN, key(KEY_A, 0), SYN});
    EXPECT_FALSE(down(*source, VK_LCONTROL));
    EXPECT_TRUE(down(*source, VK_RCONTROL));
    // Only the Ctrl keys can be asked for.
    EXPECT_THROW(source->async_key_state(0x41), KeyStateUnavailable);
}

TEST_F(EvdevFolderTest, AKeyHeldWhenTheDeviceOpensCountsAsDownAndDroppedEventsAreReadAfresh) {
    add_device("event0");
    // No event is written for this press: the key was down before the device was opened, so only
    // the state read at opening can reveal it.
    held_at_open["event0"] = {.left = true, .right = false};
    auto source = open_evdev_key_state_source(folder.string(), calls());
    EXPECT_TRUE(down(*source, VK_LCONTROL));
    // The kernel's queue overflowed: the events in it are gone, the state is asked for.
    held_at_open["event0"] = {.left = false, .right = true};
    const int reads_before = state_reads;
    // The press after SYN_DROPPED must not count, because the state asked for already says left up
    // and right down. Applying the press on top would leave the left key down.
    write_events("event0", {other(EV_SYN, SYN_DROPPED, 0), key(KEY_LEFTCTRL, 1)});
    EXPECT_FALSE(down(*source, VK_LCONTROL));
    EXPECT_TRUE(down(*source, VK_RCONTROL));
    // Exactly one more read: the state is asked for once per loss, not on each query.
    EXPECT_EQ(state_reads, reads_before + 1);
}

TEST_F(EvdevFolderTest, AVanishedKeyboardIsLetGoWithItsKeysReleased) {
    add_device("event0");
    add_device("event1");
    auto source = open_evdev_key_state_source(folder.string(), calls());
    write_events("event0", {key(KEY_LEFTCTRL, 1), SYN});
    write_events("event1", {key(KEY_RIGHTCTRL, 1), SYN});
    // Makes sure the key was seen as down first, otherwise the release after the device vanishes
    // would prove nothing.
    ASSERT_TRUE(down(*source, VK_LCONTROL));
    vanished.insert("event0");
    // A vanished keyboard never sends its release, so its keys are let go with it; the left key
    // would otherwise stay down for good.
    EXPECT_FALSE(down(*source, VK_LCONTROL));
    EXPECT_EQ(source->open_devices(), 1);
    // The other keyboard goes on.
    EXPECT_TRUE(down(*source, VK_RCONTROL));
    write_events("event1", {key(KEY_RIGHTCTRL, 0), SYN});
    EXPECT_FALSE(down(*source, VK_RCONTROL));
}

TEST_F(EvdevFolderTest, AKeyboardPluggedInLaterIsFoundByTheRescan) {
    add_device("event0");
    // Built directly in order to pass a rescan interval of 0, which lets the next query look for
    // new devices at once.
    auto source = std::make_shared<EvdevKeyStateSource>(folder.string(), calls(),
                                                        std::chrono::milliseconds(0));
    ASSERT_EQ(source->scan().keyboards, 1);
    add_device("event5");
    // Written before the source has opened event5. The FIFO keeps the events, so a single query
    // has to find the device, open it and read them.
    write_events("event5", {key(KEY_RIGHTCTRL, 1), SYN});
    EXPECT_TRUE(down(*source, VK_RCONTROL));
    EXPECT_EQ(source->open_devices(), 2);
}

TEST_F(EvdevFolderTest, LockedDevicesAreReportedWithHowToGrantAccess) {
    add_device("event0");
    add_device("event1");
    // With both devices locked there is nothing to read, so opening throws, and the message gives
    // the refused device, the cause and how to get access.
    refused = {"event0", "event1"};
    try {
        open_evdev_key_state_source(folder.string(), calls());
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test.
        FAIL() << "opened without a readable device";
    } catch (const KeyStateUnavailable& failure) {
        const std::string reason = failure.what();
        EXPECT_NE(reason.find("event0: permission denied"), std::string::npos) << reason;
        EXPECT_NE(reason.find(INPUT_GROUP_HINT), std::string::npos) << reason;
    }
    // One readable keyboard is enough.
    refused = {"event0"};
    // The locked event0 is passed over without an exception, leaving event1 as the one open
    // device.
    EXPECT_EQ(open_evdev_key_state_source(folder.string(), calls())->open_devices(), 1);
}

TEST_F(EvdevFolderTest, AFolderWithoutKeyboardsSaysSo) {
    try {
        // A folder that does not exist is treated like one without keyboards, not as a file system
        // error. The exact comparison also shows that no access hint is added when no device was
        // refused.
        open_evdev_key_state_source((folder / "missing").string(), calls());
        FAIL() << "opened an empty folder";
    } catch (const KeyStateUnavailable& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "no keyboard found in " + (folder / "missing").string());
    }
}

}  // namespace
}  // namespace velmora::platform
