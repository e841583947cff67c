#include "session/signal_monitor.h"

#include "session/app_constants.h"

namespace velmora {

bool level_has_signal(double level) {
    return level > SIGNAL_CHECK_THRESHOLD;
}

std::size_t signal_check_position(std::size_t stored, std::size_t count) {
    return stored % count;
}

void SignalStatusMap::set(int device_index, bool has_signal) {
    std::lock_guard<std::mutex> guard(mutex_);
    flags_[device_index] = has_signal;
}

std::map<int, bool> SignalStatusMap::snapshot() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return flags_;
}

SignalMonitor::SignalMonitor(LiveLevelFn live_level, ProbeFn probe, SignalStatusMap& status,
                             Timing timing, ReleaseFn release)
    : live_level_(std::move(live_level)),
      probe_(std::move(probe)),
      release_(std::move(release)),
      status_(status),
      timing_(timing) {}

SignalMonitor::~SignalMonitor() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool SignalMonitor::running() const {
    std::lock_guard<std::mutex> guard(thread_mutex_);
    return thread_running_;
}

void SignalMonitor::join_finished_thread() {
    // Only called once the thread said it ended, so the join cannot block.
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool SignalMonitor::start(std::vector<DeviceRecord> devices, NotifyFn notify) {
    {
        std::lock_guard<std::mutex> guard(thread_mutex_);
        if (thread_running_) {
            return false;
        }
        thread_running_ = true;
    }
    join_finished_thread();
    stop_request_.clear();
    {
        std::lock_guard<std::mutex> guard(notify_mutex_);
        notify_ = std::move(notify);
    }
    thread_ = std::thread([this, devices = std::move(devices)] {
        loop(devices);
        release(nullptr);
        {
            std::lock_guard<std::mutex> guard(thread_mutex_);
            thread_running_ = false;
        }
        thread_ended_.notify_all();
    });
    return true;
}

void SignalMonitor::stop() {
    stop_request_.set();
    {
        // Taken under the lock that every notification holds: once this block
        // is done, no notification is under way and none will start.
        std::lock_guard<std::mutex> guard(notify_mutex_);
        notify_ = nullptr;
    }
    std::unique_lock<std::mutex> lock(thread_mutex_);
    if (thread_ended_.wait_for(lock, timing_.stop_wait, [this] { return !thread_running_; })) {
        lock.unlock();
        join_finished_thread();
    }
    // A check that outlasts the wait (a hung device) keeps its thread; the
    // next start or the destructor joins it.
}

void SignalMonitor::notify() {
    std::lock_guard<std::mutex> guard(notify_mutex_);
    if (!notify_) {
        return;
    }
    try {
        notify_();
    } catch (...) {
        // A failed post only costs the dialog one refresh.
    }
}

void SignalMonitor::release(const DeviceRecord* device) {
    if (!release_) {
        return;
    }
    try {
        release_(device);
    } catch (...) {
        // What could not be closed is closed with the probe's connection.
    }
}

void SignalMonitor::check(const DeviceRecord& device) {
    bool has_signal = false;
    try {
        if (const std::optional<double> live = live_level_(device)) {
            // Picked as the input since its last check: the live stream has
            // it now, and the probe must not hold it a second time.
            release(&device);
            has_signal = level_has_signal(*live);
        } else {
            has_signal = level_has_signal(probe_(device));
        }
    } catch (...) {
        // Busy, gone or unreadable: silent, and nothing logged.
        has_signal = false;
    }
    status_.set(device.index, has_signal);
}

void SignalMonitor::loop(const std::vector<DeviceRecord>& devices) {
    while (!stop_request_.is_set()) {
        if (devices.empty()) {
            notify();
            stop_request_.wait_for(timing_.without_devices);
            continue;
        }
        const std::size_t position = signal_check_position(position_.load(), devices.size());
        // Advanced before the check: the next tick takes the next device
        // whatever this one gives.
        position_.store(position + 1);
        check(devices[position]);
        notify();
        stop_request_.wait_for(timing_.after_check);
    }
}

}  // namespace velmora
