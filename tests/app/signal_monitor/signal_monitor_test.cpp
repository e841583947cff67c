// The signal monitor's ticks, threshold and stopping, with fake device checks
// and waits shortened to milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "session/signal_monitor.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The level 0.01 itself still counts as silence.
TEST(SignalRules, OnlyALevelStrictlyAboveTheThresholdIsSignal) {
    const struct {
        double level;
        bool signal;
    } cases[] = {{0.0, false}, {0.005, false}, {0.01, false}, {0.0101, true}, {1.0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(level_has_signal(c.level), c.signal) << c.level;
    }
}

// The stored position is taken modulo the number of devices: 5 with two devices gives 1, and 7
// with one device gives 0. The rows leave out an empty list, for which a remainder is not defined.
TEST(SignalRules, ThePositionWrapsWhenTheListIsShorterThanBefore) {
    const struct {
        std::size_t stored, count, position;
    } cases[] = {{0, 3, 0}, {2, 3, 2}, {3, 3, 0}, {4, 2, 0}, {5, 2, 1}, {7, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(signal_check_position(c.stored, c.count), c.position)
            << c.stored << " of " << c.count;
    }
}

DeviceRecord input(int index) {
    DeviceRecord record;
    record.index = index;
    record.name = "In " + std::to_string(index);
    record.max_input_channels = 2;
    return record;
}

// Records every check and every notification; a check can be held until the
// test lets it go.
class MonitorTest : public ::testing::Test {
  protected:
    // Short pauses let many ticks pass within a test, while stop_wait stays long enough for a held
    // check to finish.
    SignalMonitor::Timing fast() const {
        return {.after_check = 1ms, .without_devices = 1ms, .stop_wait = 3000ms};
    }

    // Builds a monitor whose callbacks all work on this fixture: one gives the level of the live
    // input, one checks a device and one notes which devices are let go of. They run while the
    // test is reading the same fields, so each takes the mutex. The tests keep the monitor in a
    // local variable, so it is gone before the fixture's members are.
    std::unique_ptr<SignalMonitor> make(SignalMonitor::Timing timing) {
        return std::make_unique<SignalMonitor>(
            [this](const DeviceRecord& device) -> std::optional<double> {
                std::lock_guard<std::mutex> guard(mutex);
                // Only the device in live_index has a level of its own. For the others the empty
                // result sends the monitor on to the check below.
                if (live_index && *live_index == device.index) {
                    return live_level;
                }
                return std::nullopt;
            },
            [this](const DeviceRecord& device) {
                std::unique_lock<std::mutex> lock(mutex);
                // The check is recorded before it can be held, so a test that sees the entry knows
                // that the check has begun but perhaps not ended.
                probed.push_back(device.index);
                changed.notify_all();
                // Waiting gives up the mutex, so the test can go on looking at the fields and can
                // clear hold_checks.
                changed.wait(lock, [this] { return !hold_checks; });
                if (failing.count(device.index) != 0) {
                    throw std::runtime_error("busy");
                }
                // The count comes first because operator[] on its own would add an entry for an
                // unknown device.
                return peaks.count(device.index) ? peaks[device.index] : 0.0;
            },
            status, timing,
            [this](const DeviceRecord* device) {
                std::lock_guard<std::mutex> guard(mutex);
                // A null pointer means that all devices are let go of together.
                released.push_back(device == nullptr ? ALL_DEVICES : device->index);
                changed.notify_all();
            });
    }

    SignalMonitor::NotifyFn counter(std::atomic<int>& count) {
        return [this, &count] {
            ++count;
            // Taking the mutex between the increment and the notification closes a gap: a waiter
            // has either seen the new count or is already asleep and gets woken. Without it the
            // wake-up could fall between its test and its sleep and be missed.
            std::lock_guard<std::mutex> guard(mutex);
            changed.notify_all();
        };
    }

    // Waits until `done` holds (checked under the lock).
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        // The condition runs with the mutex held, so it must read the fields directly. Calling
        // probes() inside it would lock the same mutex a second time.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, done);
    }

    std::vector<int> probes() {
        // Returns a copy, so the caller can go through it while the monitor adds further checks.
        std::lock_guard<std::mutex> guard(mutex);
        return probed;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> probed;
    // Devices let go of, in order; ALL_DEVICES for every one at once.
    static constexpr int ALL_DEVICES = -1;
    std::vector<int> released;
    std::map<int, double> peaks;
    std::set<int> failing;
    std::optional<int> live_index;
    double live_level = 0.0;
    bool hold_checks = false;
    SignalStatusMap status;
    std::atomic<int> events{0};
};

TEST_F(MonitorTest, ChecksOneDevicePerTickInTurnAndGoesOnWhereTheLastMonitorStopped) {
    auto monitor = make(fast());
    const std::vector<DeviceRecord> devices{input(4), input(5), input(6)};
    ASSERT_TRUE(monitor->start(devices, counter(events)));
    // Four checks of three devices prove that the turn starts again at the first one.
    ASSERT_TRUE(wait_for([&] { return probed.size() >= 4; }));
    monitor->stop();
    const std::size_t first_run = probes().size();
    ASSERT_TRUE(monitor->start(devices, counter(events)));
    ASSERT_TRUE(wait_for([&] { return probed.size() >= first_run + 4; }));
    monitor->stop();

    const std::vector<int> all = probes();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The sequence must run on across the stop. If the first run ended after four checks (4,
        // 5, 6, 4), the second has to begin with 5.
        EXPECT_EQ(all[i], 4 + static_cast<int>(i % 3)) << "check " << i;
    }
    // Each of the two stops may come between a check and its event, and that
    // tick's event is then rightly never sent.
    EXPECT_GE(events.load(), static_cast<int>(all.size()) - 2) << "one event per tick";
}

TEST_F(MonitorTest, AStoredPositionBeyondTheListWraps) {
    auto monitor = make(fast());
    // Position 4 in a list of two wraps to 0, so device 0 is checked first.
    monitor->set_position(4);
    ASSERT_TRUE(monitor->start({input(0), input(1)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return !probed.empty(); }));
    monitor->stop();
    EXPECT_EQ(probes().front(), 0);
}

TEST_F(MonitorTest, FlagsFollowTheStrictThresholdAndAFailedCheckIsSilent) {
    // Device 1 lies just above the threshold and device 0 right on it. Device 2 would be loud, but
    // its check throws, so its flag has to be false; device 3 has no entry and counts as silent.
    peaks = {{0, 0.01}, {1, 0.0101}, {2, 0.5}};
    failing = {2};
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(0), input(1), input(2), input(3)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return probed.size() >= 5; })) << "a failure does not stop the turn";
    monitor->stop();
    EXPECT_EQ(status.snapshot(),
              (std::map<int, bool>{{0, false}, {1, true}, {2, false}, {3, false}}));
}

TEST_F(MonitorTest, TheLiveInputIsNeverOpenedAndFollowsTheEngineLevel) {
    live_index = 7;
    live_level = 0.2;
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(6), input(7)}, counter(events)));
    // Only device 6 adds to probed here. Three checks of it mean that device 7 has had its turn in
    // between, so its flag exists and at() finds it.
    ASSERT_TRUE(wait_for([&] { return probed.size() >= 3; }));
    EXPECT_TRUE(status.snapshot().at(7));
    {
        std::lock_guard<std::mutex> guard(mutex);
        live_level = 0.01;
    }
    const std::size_t seen = probes().size();
    // One more check of device 6 would not be enough, because the turn of device 7 before it may
    // have read the old level. Between two further checks lies a complete turn with the new level.
    ASSERT_TRUE(wait_for([&] { return probed.size() >= seen + 2; }));
    EXPECT_FALSE(status.snapshot().at(7));
    const std::vector<int> while_live = probes();
    EXPECT_EQ(std::count(while_live.begin(), while_live.end(), 7), 0);
    {
        // The stream stopped: now the device is opened like any other.
        std::lock_guard<std::mutex> guard(mutex);
        live_index.reset();
    }
    EXPECT_TRUE(wait_for([&] { return std::count(probed.begin(), probed.end(), 7) > 0; }));
    monitor->stop();
}

// The probe may keep devices open between checks: the live input is let go of
// at its tick, and everything once the thread ends, before stop() returns.
TEST_F(MonitorTest, TheProbeLetsGoOfTheLiveInputAndOfEverythingWhenTheMonitorStops) {
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(6), input(7)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return probed.size() >= 2; }));
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The flag is set under the same lock as this check, so no tick can see device 7 as live
        // before the list has been found empty.
        EXPECT_TRUE(released.empty()) << "nothing is let go of while the devices are checked";
        live_index = 7;
    }
    ASSERT_TRUE(wait_for([&] { return !released.empty(); }));
    monitor->stop();
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_GE(released.size(), 2u);
    // The live device is let go of at its own tick and the rest at the end, so the order is fixed:
    // 7 comes first, and the entry for all devices comes last and just once.
    EXPECT_EQ(released.front(), 7);
    EXPECT_EQ(released.back(), ALL_DEVICES);
    EXPECT_EQ(std::count(released.begin(), released.end(), ALL_DEVICES), 1);
}

TEST_F(MonitorTest, WithoutDevicesNothingIsOpenedAndTheDialogStillHearsEveryTick) {
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({}, counter(events)));
    // With no devices, events are the only sign that the thread is ticking.
    ASSERT_TRUE(wait_for([&] { return events.load() >= 3; }));
    monitor->stop();
    EXPECT_TRUE(probes().empty());
}

TEST_F(MonitorTest, AStopDuringTheWaitEndsAtOnceWithoutAnotherEvent) {
    // Waits of a minute ensure that the stop falls into one. A stop that sat the wait out would
    // break the limit of 2 s by far.
    auto monitor = make({.after_check = 60s, .without_devices = 60s, .stop_wait = 3000ms});
    ASSERT_TRUE(monitor->start({input(0)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return events.load() == 1; }));
    const auto before = std::chrono::steady_clock::now();
    monitor->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_FALSE(monitor->running());
    // An interrupted wait must not count as a finished one, which would bring a second check and a
    // second event.
    EXPECT_EQ(events.load(), 1);
    EXPECT_EQ(probes().size(), 1u);
}

TEST_F(MonitorTest, AStopDuringACheckWaitsForItAndNothingReachesTheDialogAfterwards) {
    hold_checks = true;
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(0), input(1)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return probed.size() == 1; }));

    // The stop blocks until the check ends, so it runs on another thread while this one watches it
    // and later releases the check.
    auto stopping = std::async(std::launch::async, [&] { monitor->stop(); });
    EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout)
        << "the stop waits for the check in progress";
    {
        std::lock_guard<std::mutex> guard(mutex);
        hold_checks = false;
    }
    // The check sleeps on the condition variable and would not notice the cleared flag without
    // this call.
    changed.notify_all();
    stopping.get();

    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(probes().size(), 1u) << "no further device is checked";
    // The held check did finish, but the stop had been requested by then, so its event is dropped.
    EXPECT_EQ(events.load(), 0) << "the dialog may be gone once the stop returned";
}

TEST_F(MonitorTest, AStartWhileRunningKeepsTheFirstDialog) {
    // Declared before the monitor, so the counter outlives the thread that might use it.
    std::atomic<int> second{0};
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(0)}, counter(events)));
    // The refused start changes nothing: events go on to the first callback, and the second is
    // never called.
    EXPECT_FALSE(monitor->start({input(0)}, counter(second)));
    ASSERT_TRUE(wait_for([&] { return events.load() >= 2; }));
    monitor->stop();
    EXPECT_EQ(second.load(), 0);
}

TEST_F(MonitorTest, DestroyingARunningMonitorStopsItsThread) {
    auto monitor = make(fast());
    ASSERT_TRUE(monitor->start({input(0)}, counter(events)));
    ASSERT_TRUE(wait_for([&] { return events.load() >= 1; }));
    // There is no stop() before this, so the destructor has to end the thread itself. A thread
    // still running would go on using the fixture's fields.
    monitor.reset();
    const int seen = events.load();
    // With pauses of 1 ms, a surviving thread would have time for several ticks and would raise
    // the count.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(events.load(), seen);
}

}  // namespace
}  // namespace velmora
