// A key-state source for tests: the test says which keys are down, or makes
// every read fail as a lost display would.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/key_state_source.h"

namespace velmora::platform {

class FakeKeyStateSource : public KeyStateSource {
  public:
    std::uint16_t async_key_state(int virtual_key) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (failure_) {
            throw KeyStateUnavailable(*failure_);
        }
        return down_.count(virtual_key) != 0 ? KEY_DOWN_MASK : 0;
    }

    void set_down(int virtual_key, bool down) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (down) {
            down_.insert(virtual_key);
        } else {
            down_.erase(virtual_key);
        }
    }

    // With a reason, every read from now on throws KeyStateUnavailable(reason);
    // without one, reads work again.
    void fail_reads(std::optional<std::string> reason) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = std::move(reason);
    }

  private:
    std::mutex mutex_;
    std::unordered_set<int> down_;
    std::optional<std::string> failure_;
};

}  // namespace velmora::platform
