// A real-time latency probe: a thread at real-time priority 80 (as
// `cyclictest -p 80` runs) that asks to wake every millisecond and keeps every
// wake-up that came later than a threshold, with when it came. What it sees is
// the machine holding up a real-time thread, whatever the program does.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace velmora::e2e {

class HoldUpProbe {
  public:
    using Clock = std::chrono::steady_clock;
    struct HoldUp {
        Clock::time_point at;            // when the late wake-up came
        std::chrono::microseconds late;  // how late it came
    };

    explicit HoldUpProbe(std::chrono::microseconds threshold);
    ~HoldUpProbe();  // stops the thread
    HoldUpProbe(const HoldUpProbe&) = delete;
    HoldUpProbe& operator=(const HoldUpProbe&) = delete;

    // Stops the thread and returns the hold-ups it saw, oldest first.
    std::vector<HoldUp> stop();
    // Whether the thread got real-time priority; without it the figures are
    // the scheduler's as much as the machine's.
    bool real_time() const { return real_time_.load(); }

  private:
    void run();

    std::chrono::microseconds threshold_;
    std::vector<HoldUp> hold_ups_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> real_time_{false};
    std::thread thread_;
};

}  // namespace velmora::e2e
