// The settings dialog's device signal monitor: a background thread that checks
// the input devices for signal, one device per tick, and tells the dialog after
// every tick. The input that the running stream uses is never opened a second
// time; its level comes from the delay engine instead.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/device_record.h"
#include "support/manual_reset_event.h"

namespace velmora {

// A level or peak strictly above the threshold counts as signal.
bool level_has_signal(double level);

// The position to check this tick in a list of `count` devices (count > 0),
// from the stored round-robin position.
std::size_t signal_check_position(std::size_t stored, std::size_t count);

// Device index to "had signal at its last check". Written by the monitor
// thread, read by the GUI thread: every access is whole under its own lock,
// and readers get a copy, so one refresh sees one consistent reading.
class SignalStatusMap {
  public:
    void set(int device_index, bool has_signal);
    std::map<int, bool> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::map<int, bool> flags_;
};

struct SignalMonitorTiming {
    std::chrono::milliseconds after_check{250};
    std::chrono::milliseconds without_devices{500};
    // How long stop() waits for a device check in progress.
    std::chrono::milliseconds stop_wait{3000};
};

class SignalMonitor {
  public:
    // The engine's input level when `device` is the input of the stream that
    // runs now, none otherwise. May throw (the device then counts as silent).
    using LiveLevelFn = std::function<std::optional<double>(const DeviceRecord& device)>;
    // One short read of a device that no stream uses: its peak. Throws when
    // the device cannot be opened, started, read, stopped or closed.
    using ProbeFn = std::function<double(const DeviceRecord&)>;
    // Tells the dialog that a tick is done. Must not block.
    using NotifyFn = std::function<void()>;
    // Lets go of what the probe keeps open between checks: of `device` when it
    // turned out to be the live input, of every device (null) when the thread
    // ends. May throw; nothing comes of it.
    using ReleaseFn = std::function<void(const DeviceRecord* device)>;

    using Timing = SignalMonitorTiming;

    SignalMonitor(LiveLevelFn live_level, ProbeFn probe, SignalStatusMap& status,
                  Timing timing = {}, ReleaseFn release = {});
    // Stops the thread and waits for it without a bound: nothing it uses may
    // go away while it runs.
    ~SignalMonitor();
    SignalMonitor(const SignalMonitor&) = delete;
    SignalMonitor& operator=(const SignalMonitor&) = delete;

    // Starts a thread over `devices` (copied: the list the thread reads is its
    // own) that notifies through `notify`. Does nothing and returns false while
    // a thread runs; that thread keeps its own `notify`.
    bool start(std::vector<DeviceRecord> devices, NotifyFn notify);
    // Sets the stop request and drops the notify function, so that nothing
    // reaches the dialog once this returns; then waits for the thread to end
    // (at most one device check, bounded by Timing::stop_wait), which lets go
    // of every device the probe keeps open. Harmless when nothing runs.
    void stop();
    bool running() const;

    // The round-robin position, kept across threads. Set only while stopped.
    std::size_t position() const { return position_.load(); }
    void set_position(std::size_t position) { position_.store(position); }

  private:
    void loop(const std::vector<DeviceRecord>& devices);
    void check(const DeviceRecord& device);
    void notify();
    void release(const DeviceRecord* device);
    void join_finished_thread();

    LiveLevelFn live_level_;
    ProbeFn probe_;
    ReleaseFn release_;
    SignalStatusMap& status_;
    const Timing timing_;
    ManualResetEvent stop_request_;
    std::atomic<std::size_t> position_{0};

    std::mutex notify_mutex_;
    NotifyFn notify_;

    mutable std::mutex thread_mutex_;
    std::condition_variable thread_ended_;
    bool thread_running_ = false;
    std::thread thread_;
};

}  // namespace velmora
