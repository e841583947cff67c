// Wraps a key-state source and counts its reads, so a test can wait until the
// poller has seen a key state instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/key_state_source.h"

namespace velmora::testing {

class CountingKeySource : public platform::KeyStateSource {
  public:
    explicit CountingKeySource(std::shared_ptr<platform::KeyStateSource> inner)
        : inner_(std::move(inner)) {}

    std::uint16_t async_key_state(int virtual_key) override {
        const std::uint16_t state = inner_->async_key_state(virtual_key);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++reads_;
        }
        changed_.notify_all();
        return state;
    }

    // Waits until `count` more reads have been made; false when the time ran out.
    bool wait_for_more_reads(std::uint64_t count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t target = reads_ + count;
        return changed_.wait_for(lock, timeout, [&] { return reads_ >= target; });
    }

    // Waits until a whole poll (Left read, Right read, the decision) has run on a key
    // state set before the call. Six reads: the first may have begun before the call,
    // and the read after a complete pair proves that pair's decision is made.
    bool wait_for_a_whole_poll() { return wait_for_more_reads(6); }

  private:
    std::shared_ptr<platform::KeyStateSource> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t reads_ = 0;
};

}  // namespace velmora::testing
