/*
 * Measures how late a periodic thread wakes. The constructor starts run(), which sleeps towards
 * absolute times and notes wake-ups past the threshold; stop() joins that thread before copying
 * the list, so the list needs no lock.
 */
#include "e2e/holdup_probe.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace velmora::e2e {
namespace {

constexpr int PROBE_PRIORITY = 80;
constexpr long INTERVAL_NS = 1'000'000;
// Room for a hold-up every few seconds over hours: the thread never allocates
// while it measures.
constexpr std::size_t MOST_HOLD_UPS = 100'000;

// Carries into the seconds: 999,500,000 ns plus 1,000,000 becomes 500,000 ns and one second more.
void advance(timespec& at, long nanoseconds) {
    at.tv_nsec += nanoseconds;
    while (at.tv_nsec >= 1'000'000'000) {
        at.tv_nsec -= 1'000'000'000;
        ++at.tv_sec;
    }
}

long nanoseconds_between(const timespec& from, const timespec& to) {
    return (to.tv_sec - from.tv_sec) * 1'000'000'000L + (to.tv_nsec - from.tv_nsec);
}

}  // namespace

HoldUpProbe::HoldUpProbe(std::chrono::microseconds threshold) : threshold_(threshold) {
    // Must precede the thread start, since the thread appends to this list.
    hold_ups_.reserve(MOST_HOLD_UPS);
    thread_ = std::thread([this] { run(); });
}

HoldUpProbe::~HoldUpProbe() {
    stop();
}

std::vector<HoldUpProbe::HoldUp> HoldUpProbe::stop() {
    stopping_.store(true);
    // False once joined, so the destructor can follow an explicit stop().
    if (thread_.joinable()) {
        thread_.join();
    }
    return hold_ups_;
}

void HoldUpProbe::run() {
    const sched_param param{.sched_priority = PROBE_PRIORITY};
    real_time_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long threshold_ns = static_cast<long>(threshold_.count()) * 1000;
    while (!stopping_.load(std::memory_order_relaxed)) {
        // Stepping the absolute target keeps the loop's own running time from adding up as drift.
        advance(next, INTERVAL_NS);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec woke{};
        clock_gettime(CLOCK_MONOTONIC, &woke);
        const long late = nanoseconds_between(next, woke);
        if (late > threshold_ns && hold_ups_.size() < MOST_HOLD_UPS) {
            hold_ups_.push_back({Clock::now(), std::chrono::microseconds(late / 1000)});
        }
        if (late > INTERVAL_NS) {
            next = woke;  // one entry per hold-up, not one per missed interval
        }
    }
}

}  // namespace velmora::e2e
