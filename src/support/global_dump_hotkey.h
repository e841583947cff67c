// The system-wide DUMP trigger: holding Left Ctrl and Right Ctrl together calls a
// callback once, whatever window has the focus. A background thread polls the
// two keys; nothing is registered with the system and no key press is taken away
// from the window that has the focus.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/key_state_source.h"

namespace velmora {

using platform::KEY_DOWN_MASK;
using platform::VK_LCONTROL;
using platform::VK_RCONTROL;

// Whether the key is down at the moment of the call. A failed read is passed on.
bool _key_down(platform::KeyStateSource& keys, int vk);

class DualCtrlDumpHotkey {
  public:
    using KeySourceFactory = std::function<std::shared_ptr<platform::KeyStateSource>()>;

    // How long stop() waits for the poller thread before it lets the thread go.
    static constexpr std::chrono::milliseconds STOP_WAIT{1000};

    // Reads the keys from the system's key source. Starts nothing and logs nothing.
    explicit DualCtrlDumpHotkey(std::function<void()> on_dump, double poll_s = 0.03);
    // Reads the keys from the source that `open_keys` opens at every start().
    DualCtrlDumpHotkey(std::function<void()> on_dump, double poll_s, KeySourceFactory open_keys);
    ~DualCtrlDumpHotkey();

    DualCtrlDumpHotkey(const DualCtrlDumpHotkey&) = delete;
    DualCtrlDumpHotkey& operator=(const DualCtrlDumpHotkey&) = delete;

    // Starts the poller thread "dual-ctrl-dump", armed, unless one is running. Where the
    // keys cannot be read, logs why the hotkey is unavailable and starts nothing. A
    // failure to create the thread reaches the caller.
    void start();

    // Asks the poller to end and waits for it at most STOP_WAIT; a thread still busy
    // then (in the callback, say) is let go and ends by itself without polling again.
    void stop();

    // Whether a poller thread is running (it ends by itself when the keys become unreadable).
    bool running() const;

  private:
    struct Poller;
    static void _loop(const std::shared_ptr<Poller>& poller);

    const std::function<void()> on_dump;
    const double poll_s;
    const KeySourceFactory open_keys_;
    // The running poller's state, shared with its thread so an abandoned thread never
    // touches freed memory; null while none runs.
    std::shared_ptr<Poller> poller_;
    std::thread _thread;
};

}  // namespace velmora
