// A flag that threads can set, clear, test and wait on; a wait returns as soon as
// the flag is set, so a thread that sleeps on it can be woken at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmora {

class ManualResetEvent {
  public:
    void set() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }

    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        set_ = false;
    }

    bool is_set() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return set_;
    }

    // Waits until the event is set or the time is up; true when it is set.
    template <typename Rep, typename Period>
    bool wait_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return set_; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace velmora
