// An event that wakes one waiter and clears itself as the wait returns: the
// capture's "data is ready" signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/audio_client.h"

namespace velmora::platform {

class AutoResetEvent : public CaptureEvent {
  public:
    void signal() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            set_ = true;
        }
        changed_.notify_one();
    }

    WaitResult wait(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return set_; })) {
            return WaitResult::timeout;
        }
        set_ = false;
        return WaitResult::signalled;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace velmora::platform
