// Key state from the kernel's input devices (/dev/input/event*), which see the
// keyboard whatever window or display server has the focus, Wayland included.
// Readable by the members of the `input` group. Only Left Ctrl and Right Ctrl are
// ever looked at: every other event is dropped where it is read, nothing else is
// kept or logged, and the devices are never grabbed, so every key still reaches
// the focused window.
#pragma once

#include <linux/input.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/key_state_source.h"

namespace velmora::platform {

// Whether each Ctrl key is down on one device.
struct CtrlKeys {
    bool left = false;
    bool right = false;
};

// Folds one event into `keys`: a press or auto-repeat (value 1 or 2) of a Ctrl key
// is down, a release (0) is up; any other event leaves `keys` as it was. True
// when the event says events were dropped, so the state must be read afresh.
bool apply_input_event(const input_event& event, CtrlKeys& keys);

// The system calls the reader makes, replaceable so tests can feed recorded
// event streams through pipes and play a device that vanishes or is locked.
// Each returns -errno on failure, as the kernel does.
struct EvdevCalls {
    std::function<int(const std::string& path)> open;  // a non-blocking descriptor
    std::function<long(int fd, input_event* events, int capacity)> read;  // events read
    // Whether the device has a Ctrl key at all (keyboards; not mice, lids, buttons).
    std::function<bool(int fd)> has_ctrl_keys;
    // Asks the kernel to pass this reader the two Ctrl keys' events alone; false
    // where it cannot (the events are then filtered as they are read).
    std::function<bool(int fd)> pass_ctrl_keys_only;
    // The Ctrl keys' state now, or false when the device cannot say.
    std::function<bool(int fd, CtrlKeys& keys)> ctrl_keys_now;

    static EvdevCalls system();
};

// What a look at the folder found.
struct EvdevScan {
    int keyboards = 0;          // devices open and read
    int refused = 0;            // devices the user may not read (EACCES, EPERM)
    std::string first_refused;  // the first of those, for the log
};

class EvdevKeyStateSource : public KeyStateSource {
  public:
    // How often the folder is looked at again for keyboards plugged in, and for
    // devices the user has since been given access to.
    static constexpr std::chrono::milliseconds RESCAN_INTERVAL{2000};

    EvdevKeyStateSource(std::string folder, EvdevCalls calls,
                        std::chrono::milliseconds rescan_interval = RESCAN_INTERVAL);
    ~EvdevKeyStateSource() override;
    EvdevKeyStateSource(const EvdevKeyStateSource&) = delete;
    EvdevKeyStateSource& operator=(const EvdevKeyStateSource&) = delete;

    // Opens every event device in the folder not yet open; what it found.
    EvdevScan scan();

    // Reads what the devices have queued, then answers for VK_LCONTROL or
    // VK_RCONTROL (down on any keyboard). A device that vanished is let go.
    std::uint16_t async_key_state(int virtual_key) override;

    int open_devices() const { return static_cast<int>(devices_.size()); }

  private:
    struct Device {
        std::string path;
        int fd = -1;
        CtrlKeys keys;
        bool gone = false;  // a read failed for good: unplugged (ENODEV) or unusable
    };
    void drain(Device& device);
    void close_device(std::size_t index);

    const std::string folder_;
    const EvdevCalls calls_;
    const std::chrono::milliseconds rescan_interval_;
    std::vector<Device> devices_;
    std::chrono::steady_clock::time_point last_scan_;
};

// The folder's event device names in a stable order ("event0", "event1", ...).
std::vector<std::string> list_event_devices(const std::string& folder);

// Opens the reader on `folder` when at least one keyboard there can be read.
// Otherwise throws KeyStateUnavailable; when devices were refused, the message
// says how to grant access.
std::shared_ptr<EvdevKeyStateSource> open_evdev_key_state_source(
    const std::string& folder = "/dev/input", EvdevCalls calls = EvdevCalls::system());

// How the user gets read access to the input devices, for the log and the README.
inline constexpr char INPUT_GROUP_HINT[] =
    "add the user to the 'input' group (sudo usermod -aG input $USER) and log in again";

}  // namespace velmora::platform
