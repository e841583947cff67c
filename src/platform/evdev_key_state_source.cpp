/*
 * Answers whether the left or right Ctrl key is down by reading the kernel's input devices. A scan
 * opens the devices that can send either key and takes their current state; each query then drains
 * the queued events into that per-device state and combines the devices. Queries also rescan from
 * time to time, so keyboards can come and go. The system calls for opening, reading and querying
 * go through EvdevCalls, which can be replaced. No lock guards the device list, so calls on one
 * source must not overlap.
 */
#include "platform/evdev_key_state_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace velmora::platform {
namespace {

// Events taken per read; drain also uses it to recognise a queue that has been emptied.
constexpr int EVENT_BATCH = 64;

// Whether bit `bit` is set in a kernel bit array of longs.
bool test_bit(const unsigned long* bits, int bit) {
    // With 64-bit longs, KEY_RIGHTCTRL (97) is bit 33 of word 1, while KEY_LEFTCTRL (29) is in
    // word 0.
    constexpr int BITS_PER_LONG = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    return ((bits[bit / BITS_PER_LONG] >> (bit % BITS_PER_LONG)) & 1UL) != 0;
}

void set_bit(unsigned long* bits, int bit) {
    constexpr int BITS_PER_LONG = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    bits[bit / BITS_PER_LONG] |= 1UL << (bit % BITS_PER_LONG);
}

using KeyBits = std::array<unsigned long, (KEY_MAX + 1 + sizeof(unsigned long) * CHAR_BIT - 1) /
                                              (sizeof(unsigned long) * CHAR_BIT)>;

bool is_event_device_name(const char* name) {
    // Looking at name[5] is within bounds because the first five characters have already matched.
    // "event12" passes; "event", "event3x" and "mouse0" do not.
    if (std::strncmp(name, "event", 5) != 0 || name[5] == '\0') {
        return false;
    }
    for (const char* c = name + 5; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns true only when the kernel reports that it dropped events: the tracked keys may then be
// stale and the caller has to ask for the current state.
bool apply_input_event(const input_event& event, CtrlKeys& keys) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        return true;
    }
    if (event.type != EV_KEY) {
        return false;
    }
    // 1 is a press, 2 an auto-repeat of a key held down, 0 its release.
    const bool down = event.value != 0;
    if (event.code == KEY_LEFTCTRL) {
        keys.left = down;
    } else if (event.code == KEY_RIGHTCTRL) {
        keys.right = down;
    }
    return false;
}

EvdevCalls EvdevCalls::system() {
    return {
        .open =
            [](const std::string& path) {
                // Non-blocking, so that drain ends with EAGAIN on an empty queue instead of
                // hanging the query.
                const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                // Errors travel as negative errno values in the same result, which lets scan tell
                // a refusal from a vanished device.
                return fd >= 0 ? fd : -errno;
            },
        .read = [](int fd, input_event* events, int capacity) -> long {
            const ssize_t bytes =
                ::read(fd, events, static_cast<std::size_t>(capacity) * sizeof(input_event));
            return bytes >= 0 ? static_cast<long>(bytes / sizeof(input_event)) : -errno;
        },
        .has_ctrl_keys =
            [](int fd) {
                // The keys the device can send, not their state: no key is read here.
                KeyBits capable{};
                if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof capable), capable.data()) < 0) {
                    return false;
                }
                return test_bit(capable.data(), KEY_LEFTCTRL) ||
                       test_bit(capable.data(), KEY_RIGHTCTRL);
            },
        .pass_ctrl_keys_only =
            [](int fd) {
                // A per-reader mask (Linux 4.4 on): the types mask lets only key
                // events through, the key mask only the two Ctrl codes; the
                // kernel never filters the EV_SYN reports.
                KeyBits ctrl{};
                set_bit(ctrl.data(), KEY_LEFTCTRL);
                set_bit(ctrl.data(), KEY_RIGHTCTRL);
                unsigned long types = 1UL << EV_KEY;
                const input_mask key_mask{
                    .type = EV_KEY,
                    .codes_size = sizeof ctrl,
                    .codes_ptr = reinterpret_cast<std::uint64_t>(ctrl.data())};
                // Type 0 addresses the mask of event types rather than the codes of one type. Both
                // masks are local variables, which is enough because the kernel copies them during
                // the call.
                const input_mask type_mask{.type = 0,
                                           .codes_size = sizeof types,
                                           .codes_ptr = reinterpret_cast<std::uint64_t>(&types)};
                return ::ioctl(fd, EVIOCSMASK, &key_mask) == 0 &&
                       ::ioctl(fd, EVIOCSMASK, &type_mask) == 0;
            },
        .ctrl_keys_now =
            [](int fd, CtrlKeys& keys) {
                // The kernel answers for every key at once; only the two Ctrl bits are
                // taken from the local copy, which goes out of scope at once.
                KeyBits down{};
                if (::ioctl(fd, EVIOCGKEY(sizeof down), down.data()) < 0) {
                    return false;
                }
                // Assigned only after the query succeeded; on failure the caller's keys stay as
                // they were.
                keys = {.left = test_bit(down.data(), KEY_LEFTCTRL),
                        .right = test_bit(down.data(), KEY_RIGHTCTRL)};
                return true;
            },
    };
}

std::vector<std::string> list_event_devices(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as one without devices.
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (is_event_device_name(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    // event2 before event10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

EvdevKeyStateSource::EvdevKeyStateSource(std::string folder, EvdevCalls calls,
                                         std::chrono::milliseconds rescan_interval)
    : folder_(std::move(folder)), calls_(std::move(calls)), rescan_interval_(rescan_interval) {}

EvdevKeyStateSource::~EvdevKeyStateSource() {
    // The source owns the descriptor of every device in its list.
    for (const Device& device : devices_) {
        ::close(device.fd);
    }
}

// Adds new devices and leaves known ones alone, so their descriptors and tracked keys survive a
// rescan. The keyboard count covers both known and newly opened devices, while refusals are
// counted apart so that the opener can explain them.
EvdevScan EvdevKeyStateSource::scan() {
    last_scan_ = std::chrono::steady_clock::now();
    EvdevScan found;
    for (const std::string& name : list_event_devices(folder_)) {
        const std::string path = folder_ + "/" + name;
        const bool known = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const Device& device) { return device.path == path; });
        if (known) {
            ++found.keyboards;
            continue;
        }
        const int fd = calls_.open(path);
        if (fd == -EACCES || fd == -EPERM) {
            if (found.refused++ == 0) {
                found.first_refused = path;
            }
            continue;
        }
        if (fd < 0) {
            continue;  // gone again, or not a device at all
        }
        // A device without Ctrl keys is not remembered, so each later scan opens and checks it
        // again.
        if (!calls_.has_ctrl_keys(fd)) {
            ::close(fd);
            continue;
        }
        // Older kernels pass every event; apply_input_event drops all but the two keys.
        calls_.pass_ctrl_keys_only(fd);
        Device device{.path = path, .fd = fd, .keys = {}};
        // A Ctrl key already held when the device is opened counts as held; where
        // the device cannot say, both count as up until its next events.
        calls_.ctrl_keys_now(fd, device.keys);
        devices_.push_back(std::move(device));
        ++found.keyboards;
    }
    return found;
}

void EvdevKeyStateSource::close_device(std::size_t index) {
    ::close(devices_[index].fd);
    // Erasing shifts the later devices down by one and invalidates references to them, so the
    // caller must look up the same index again.
    devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(index));
}

void EvdevKeyStateSource::drain(Device& device) {
    std::array<input_event, EVENT_BATCH> events{};
    for (;;) {
        const long count = calls_.read(device.fd, events.data(), EVENT_BATCH);
        if (count <= 0) {
            // EAGAIN means nothing is waiting, and after EINTR the rest is left for the next
            // query. Any other error marks the device for removal, which is left to the caller
            // because it is iterating over the list.
            if (count < 0 && count != -EAGAIN && count != -EINTR) {
                device.gone = true;
            }
            return;
        }
        bool resync = false;
        for (long i = 0; i < count; ++i) {
            // The event is applied on the left of the || so that it still takes effect once resync
            // is true; swapped, the remaining events of the batch would be skipped.
            resync = apply_input_event(events[static_cast<std::size_t>(i)], device.keys) || resync;
        }
        // After lost events the kernel's answer replaces the tracked state. If it gives none, both
        // keys count as up, so that a missed release cannot leave Ctrl held.
        if (resync && !calls_.ctrl_keys_now(device.fd, device.keys)) {
            device.keys = {};
        }
        // A partly filled batch means the queue was emptied, which saves a further read.
        if (count < EVENT_BATCH) {
            return;
        }
    }
}

std::uint16_t EvdevKeyStateSource::async_key_state(int virtual_key) {
    if (virtual_key != VK_LCONTROL && virtual_key != VK_RCONTROL) {
        throw KeyStateUnavailable("no input-device key for virtual-key code " +
                                  std::to_string(virtual_key));
    }
    // Limits folder scans to one per interval however often keys are queried.
    if (std::chrono::steady_clock::now() - last_scan_ >= rescan_interval_) {
        scan();
    }
    bool down = false;
    // The index advances only past devices that stay, since a removal moves the next device into
    // the current slot.
    for (std::size_t i = 0; i < devices_.size();) {
        Device& device = devices_[i];
        drain(device);
        if (device.gone) {
            // A vanished keyboard's keys count as released.
            close_device(i);
            continue;
        }
        // Draining comes before this test, so every device's events are consumed even when an
        // earlier one already has the key down.
        down = down || (virtual_key == VK_LCONTROL ? device.keys.left : device.keys.right);
        ++i;
    }
    return down ? KEY_DOWN_MASK : 0;
}

std::shared_ptr<EvdevKeyStateSource> open_evdev_key_state_source(const std::string& folder,
                                                                 EvdevCalls calls) {
    auto source = std::make_shared<EvdevKeyStateSource>(folder, std::move(calls));
    // Scanning at once reports a missing or unreadable keyboard here instead of as a key that
    // never seems pressed.
    const EvdevScan found = source->scan();
    if (found.keyboards > 0) {
        return source;
    }
    // Reached only without a usable keyboard; one readable keyboard is enough, even if other
    // devices were refused.
    if (found.refused > 0) {
        throw KeyStateUnavailable("the input devices in " + folder + " cannot be read (" +
                                  found.first_refused + ": permission denied); to let the " +
                                  "global DUMP see the keys over every window, " +
                                  INPUT_GROUP_HINT);
    }
    throw KeyStateUnavailable("no keyboard found in " + folder);
}

}  // namespace velmora::platform
