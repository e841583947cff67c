// Where the program reads whether a key is down right now, whatever window has
// the focus. Keys are named by their Windows virtual-key codes, the state by the
// 16-bit word whose bit 15 is set while the key is down.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace velmora::platform {

inline constexpr int VK_LCONTROL = 0xA2;  // Left Ctrl
inline constexpr int VK_RCONTROL = 0xA3;  // Right Ctrl
inline constexpr std::uint16_t KEY_DOWN_MASK = 0x8000;

// The key state cannot be read here (no display, no library, no such key, a read
// that failed); what() says why, in words for the log.
class KeyStateUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class KeyStateSource {
  public:
    virtual ~KeyStateSource() = default;

    // The key's state at the moment of the call. Throws KeyStateUnavailable when it
    // cannot be read. One source is read by one thread at a time.
    virtual std::uint16_t async_key_state(int virtual_key) = 0;
};

}  // namespace velmora::platform
