#include "support/global_dump_hotkey.h"

#include <pthread.h>

#include <algorithm>

#include "support/app_logging.h"
#include "support/dump_key_source.h"
#include "support/manual_reset_event.h"

namespace velmora {

struct DualCtrlDumpHotkey::Poller {
    Poller(std::function<void()> callback, double period_s,
           std::shared_ptr<platform::KeyStateSource> source)
        : on_dump(std::move(callback)), poll_s(period_s), keys(std::move(source)) {}

    const std::function<void()> on_dump;
    const double poll_s;
    const std::shared_ptr<platform::KeyStateSource> keys;
    // Set: the thread must end. Each start() makes a new one, so a thread let go by a
    // stop() that timed out keeps its own set signal and can never poll beside the next.
    ManualResetEvent _stop;
    // Set as the thread's last act, so stop() can wait for its end with a bound.
    ManualResetEvent finished;
    bool _ready = true;  // armed; the poller thread's alone once it runs
};

namespace {

constexpr char ACTIVE_LINE[] = "Global dump hotkey active (Left Ctrl + Right Ctrl)";
constexpr char UNAVAILABLE_LINE[] = "Global dump hotkey unavailable: %s";

// The poll period as a wait; a value that is not a positive number means no wait,
// and a huge one is capped, so the conversion stays defined for any stored value.
std::chrono::nanoseconds poll_period(double seconds) {
    if (!(seconds > 0.0)) {
        return std::chrono::nanoseconds::zero();
    }
    const double capped = std::min(seconds, 24.0 * 3600.0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(capped));
}

void call_on_dump(const std::function<void()>& on_dump) {
    try {
        on_dump();
    } catch (...) {
        app_log().exception("Global dump hotkey callback failed");
    }
}

}  // namespace

bool _key_down(platform::KeyStateSource& keys, int vk) {
    return (keys.async_key_state(vk) & KEY_DOWN_MASK) != 0;
}

DualCtrlDumpHotkey::DualCtrlDumpHotkey(std::function<void()> on_dump, double poll_s)
    : DualCtrlDumpHotkey(std::move(on_dump), poll_s, [] { return open_dump_key_source(); }) {}

DualCtrlDumpHotkey::DualCtrlDumpHotkey(std::function<void()> on_dump, double poll_s,
                                       KeySourceFactory open_keys)
    : on_dump(std::move(on_dump)), poll_s(poll_s), open_keys_(std::move(open_keys)) {}

DualCtrlDumpHotkey::~DualCtrlDumpHotkey() {
    stop();
}

bool DualCtrlDumpHotkey::running() const {
    return poller_ && !poller_->finished.is_set();
}

void DualCtrlDumpHotkey::start() {
    if (running()) {
        return;
    }
    // A poller that ended by itself has set `finished`, so this join is immediate.
    if (_thread.joinable()) {
        _thread.join();
    }
    poller_.reset();

    std::shared_ptr<platform::KeyStateSource> keys;
    try {
        keys = open_keys_();
        // One read of both keys before the hotkey is called active: a source that opens
        // but cannot be read must not be announced as working.
        _key_down(*keys, VK_LCONTROL);
        _key_down(*keys, VK_RCONTROL);
    } catch (const std::exception& failure) {
        app_log().warning(UNAVAILABLE_LINE, failure);
        return;
    }

    auto poller = std::make_shared<Poller>(on_dump, poll_s, std::move(keys));
    _thread = std::thread(&DualCtrlDumpHotkey::_loop, poller);
    poller_ = std::move(poller);
    app_log().info(ACTIVE_LINE);
}

void DualCtrlDumpHotkey::stop() {
    if (!poller_) {
        return;
    }
    poller_->_stop.set();
    if (poller_->finished.wait_for(STOP_WAIT)) {
        _thread.join();
    } else {
        _thread.detach();
    }
    poller_.reset();
}

void DualCtrlDumpHotkey::_loop(const std::shared_ptr<Poller>& poller) {
    ::pthread_setname_np(::pthread_self(), "dual-ctrl-dump");
    // Sets `finished` on every way out, a failure included.
    struct FinishedOnExit {
        ManualResetEvent& finished;
        ~FinishedOnExit() { finished.set(); }
    } finished_on_exit{poller->finished};

    Poller& p = *poller;
    const auto period = poll_period(p.poll_s);
    try {
        while (!p._stop.is_set()) {
            const bool left = _key_down(*p.keys, VK_LCONTROL);
            const bool right = _key_down(*p.keys, VK_RCONTROL);
            if (left && right) {
                // A stop that came during the reads wins: no DUMP after stop() returned.
                if (p._ready && !p._stop.is_set()) {
                    p._ready = false;  // before the call: one chord is one DUMP
                    call_on_dump(p.on_dump);
                }
            } else if (!left && !right) {
                p._ready = true;
            }
            p._stop.wait_for(period);
        }
    } catch (const std::exception& failure) {
        // Only the key reads throw here (the callback's failures are caught above): the
        // hotkey no longer works, and the log says so and why.
        app_log().exception(UNAVAILABLE_LINE, failure);
    } catch (...) {
        app_log().exception(UNAVAILABLE_LINE, "unknown failure");
    }
}

}  // namespace velmora
