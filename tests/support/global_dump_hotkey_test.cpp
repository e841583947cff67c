/*
 * Tests the poller that calls back when both Ctrl keys are down, over a fake key source and with
 * the real thread. A test sets the keys, waits until the poller has read them in a whole poll and
 * then checks the dump count, the log and the number of threads that carry the poller's name. The
 * chord fires when the poller is armed and both keys are down; it is armed at each start and again
 * once both keys are up. Further tests cover callbacks that throw or hang, stopping and
 * restarting, and key sources that fail at the start or later.
 */
#include "support/global_dump_hotkey.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <latch>
#include <vector>

#include "platform/fake_key_state_source.h"
#include "support/key_source_test_support.h"
#include "support/log_capture_test_support.h"
#include "support/process_test_support.h"

namespace velmora {
namespace {

using testing::count_threads_named;
using testing::CountingKeySource;
using testing::LogCapture;

// These texts are looked up in the captured log. UNAVAILABLE is only the beginning of its message,
// as the reason follows it.
constexpr char ACTIVE[] = "Global dump hotkey active (Left Ctrl + Right Ctrl)";
constexpr char UNAVAILABLE[] = "Global dump hotkey unavailable: ";
constexpr char CALLBACK_FAILED[] = "Global dump hotkey callback failed";
// One millisecond between polls keeps the many waits for a whole poll short.
constexpr double FAST_POLL_S = 0.001;

// Waits until `condition` holds, for at most ten seconds.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock does not jump when the system time is set. The condition is tried before
    // the deadline, so one that already holds returns without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Linux limits a thread name to 15 characters and the closing zero, hence the 16 bytes;
// "dual-ctrl-dump" has 14 and comes back whole.
std::string current_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Keeps what the poller's thread touches: the keys, the counter and the thread name. Each test
// holds its hotkey as a local, so the hotkey is destroyed before these members are.
class DualCtrlDumpHotkeyTest : public ::testing::Test {
  protected:
    DualCtrlDumpHotkey::KeySourceFactory factory() {
        // Hands out the same source at each start, so after a restart the test still steers and
        // counts through `keys`.
        return [this] { return keys; };
    }

    std::unique_ptr<DualCtrlDumpHotkey> make_hotkey(std::function<void()> on_dump) {
        return std::make_unique<DualCtrlDumpHotkey>(std::move(on_dump), FAST_POLL_S, factory());
    }

    std::unique_ptr<DualCtrlDumpHotkey> make_counting_hotkey() {
        return make_hotkey([this] {
            // The name has to be written before the atomic count goes up: a test that has read the
            // new count may then read the string without a lock.
            dump_thread_name = current_thread_name();
            ++dumps;
        });
    }

    // Sets both keys and waits until a whole poll has acted on them.
    void hold(bool left, bool right) {
        // The keys change one after the other, and a poll may fall between. Left goes first, so a
        // step from only Right to only Left would pass through both down and could fire; such a
        // sequence needs a step with both up in between.
        fake->set_down(VK_LCONTROL, left);
        fake->set_down(VK_RCONTROL, right);
        ASSERT_TRUE(keys->wait_for_a_whole_poll()) << "the poller stopped reading the keys";
    }

    LogCapture log;
    std::shared_ptr<platform::FakeKeyStateSource> fake =
        std::make_shared<platform::FakeKeyStateSource>();
    // Wraps the fake: the hotkey reads through this object, the tests set keys on `fake` and wait
    // here for the polls.
    std::shared_ptr<CountingKeySource> keys = std::make_shared<CountingKeySource>(fake);
    std::atomic<int> dumps{0};
    std::string dump_thread_name;  // written by the poller before it counts the DUMP
};

struct ChordCase {
    const char* name;
    // Each step: Left Ctrl down, Right Ctrl down, held for a whole poll.
    std::vector<std::pair<bool, bool>> steps;
    int expected_dumps;

    // Lets GoogleTest print the case by its name when it fails.
    friend std::ostream& operator<<(std::ostream& out, const ChordCase& c) { return out << c.name; }
};

class ChordSequenceTest : public DualCtrlDumpHotkeyTest,
                          public ::testing::WithParamInterface<ChordCase> {};

// Takes the steps one whole poll at a time. In ReleasingOneKeyThenTheOtherRearms the first step
// fires, Right alone leaves the poller disarmed, both up arms it and the last step fires again,
// which makes 2. In RightTappedAgainWhileLeftHeld Left never goes up, so the count stays 1.
TEST_P(ChordSequenceTest, FiresOncePerChordAndRearmsOnlyWhenBothKeysAreUp) {
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    for (const auto& [left, right] : GetParam().steps) {
        hold(left, right);
    }
    EXPECT_EQ(dumps.load(), GetParam().expected_dumps);
}

INSTANTIATE_TEST_SUITE_P(
    Chords, ChordSequenceTest,
    ::testing::Values(
        ChordCase{
            "BothHeldForManyPolls", {{true, true}, {true, true}, {true, true}, {true, true}}, 1},
        ChordCase{"RightTappedAgainWhileLeftHeld",
                  {{true, true}, {true, false}, {true, true}, {true, false}, {true, true}},
                  1},
        ChordCase{"LeftTappedAgainWhileRightHeld", {{true, true}, {false, true}, {true, true}}, 1},
        ChordCase{"BothReleasedThenPressedAgain", {{true, true}, {false, false}, {true, true}}, 2},
        ChordCase{"OnlyOneKeyAtATime", {{true, false}, {false, false}, {false, true}}, 0},
        ChordCase{"ReleasingOneKeyThenTheOtherRearms",
                  {{true, true}, {false, true}, {false, false}, {true, true}},
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DualCtrlDumpHotkeyTest, CallsBackOnItsOwnNamedThreadAndLogsActive) {
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    hold(true, true);
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 1);
    // An assertion, because the thread name below is only written, and safe to read, once a dump
    // has been counted.
    ASSERT_EQ(dumps.load(), 1);
    EXPECT_EQ(dump_thread_name, "dual-ctrl-dump");
    ASSERT_EQ(log.count(ACTIVE), 1U);
    EXPECT_EQ(log.matching(ACTIVE)[0].level, "INFO");
}

TEST_F(DualCtrlDumpHotkeyTest, StartWhileBothKeysAreDownFiresAtTheFirstPoll) {
    // Both keys are down before the poller exists, so it sees no change from up to down: the state
    // alone must be enough to fire.
    fake->set_down(VK_LCONTROL, true);
    fake->set_down(VK_RCONTROL, true);
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 1);
}

TEST_F(DualCtrlDumpHotkeyTest, StartTwiceRunsOneThreadAndLogsOnce) {
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    hotkey->start();
    ASSERT_TRUE(keys->wait_for_a_whole_poll());  // the thread has named itself
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 1);
    EXPECT_EQ(log.count(ACTIVE), 1U);
}

TEST_F(DualCtrlDumpHotkeyTest, StopBeforeStartAndStopTwiceAreHarmless) {
    auto hotkey = make_counting_hotkey();
    // Nothing has been started yet, and this call must not spoil the start that follows.
    hotkey->stop();
    hotkey->start();
    EXPECT_TRUE(hotkey->running());
    hold(true, true);
    EXPECT_EQ(dumps.load(), 1);
    hotkey->stop();
    hotkey->stop();
    EXPECT_FALSE(hotkey->running());
    // Counted without waiting: stop() must not return before a poller that is free to end has done
    // so.
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 0);
}

TEST_F(DualCtrlDumpHotkeyTest, StartAfterStopRunsANewArmedPollerAndLogsAgain) {
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    hold(true, true);
    hotkey->stop();
    // The keys stay down: the new poller begins armed and fires at once.
    hotkey->start();
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    // One dump came from the first poller and one from the second, without the keys having been
    // released.
    EXPECT_EQ(dumps.load(), 2);
    EXPECT_EQ(log.count(ACTIVE), 2U);
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 1);
}

TEST_F(DualCtrlDumpHotkeyTest, DestructionStopsThePoller) {
    {
        auto hotkey = make_counting_hotkey();
        hotkey->start();
        ASSERT_TRUE(keys->wait_for_a_whole_poll());
        ASSERT_EQ(count_threads_named("dual-ctrl-dump"), 1);
    }
    // No stop() was called, so the destructor alone has to end the thread.
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 0);
}

TEST_F(DualCtrlDumpHotkeyTest, FailingCallbackIsLoggedOncePerChordAndPollingGoesOn) {
    auto hotkey = make_hotkey([this] {
        // Counted before the throw, so `dumps` shows the calls and the log shows the failures.
        ++dumps;
        throw std::runtime_error("DUMP handler broke");
    });
    hotkey->start();
    hold(true, true);
    // A second poll with the keys still down shows two things: the thread survived the exception,
    // and the failed chord is not tried again.
    hold(true, true);
    ASSERT_EQ(log.count(CALLBACK_FAILED), 1U);
    const auto entry = log.matching(CALLBACK_FAILED)[0];
    EXPECT_EQ(entry.level, "ERROR");
    // The message itself is one line, so a line break in the full text means that a report follows
    // it.
    EXPECT_NE(entry.text.find("\n"), std::string::npos) << "no failure report attached";
    EXPECT_NE(entry.text.find("DUMP handler broke"), std::string::npos);

    hold(false, false);
    hold(true, true);
    EXPECT_EQ(dumps.load(), 2);
    EXPECT_EQ(log.count(CALLBACK_FAILED), 2U);
    EXPECT_TRUE(hotkey->running());
}

TEST_F(DualCtrlDumpHotkeyTest, StopReturnsWhileTheCallbackIsStillRunning) {
    std::latch callback_entered(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // `released` is captured by value, so the callback has a shared future of its own even on a
    // thread that stop() has let go.
    auto hotkey = make_hotkey([&, released] {
        callback_entered.count_down();
        released.wait();
    });
    hotkey->start();
    // hold() would not do here: the poller is stuck in the callback, so the whole poll it waits
    // for would not come.
    fake->set_down(VK_LCONTROL, true);
    fake->set_down(VK_RCONTROL, true);
    callback_entered.wait();

    // Runs on another thread, so that a stop() that hangs shows up as a failed check after five
    // seconds instead of blocking the test.
    auto stopping = std::async(std::launch::async, [&] { hotkey->stop(); });
    const bool stop_returned =
        stopping.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Released before the result is checked: even a stop() that waits for the callback can then
    // finish, and stopping.wait() returns.
    release.set_value();
    stopping.wait();
    EXPECT_TRUE(stop_returned) << "stop() waited for a callback that never returned";
    // The thread that was let go ends by itself once its callback returns.
    EXPECT_TRUE(eventually([] { return count_threads_named("dual-ctrl-dump") == 0; }));
}

TEST_F(DualCtrlDumpHotkeyTest, RestartAfterATimedOutStopLeavesOnePollerPolling) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first_call{true};
    auto hotkey = make_hotkey([&, released] {
        ++dumps;
        // exchange() gives true to the first caller only, so the first poller waits here while
        // later calls return at once.
        if (first_call.exchange(false)) {
            released.wait();  // the first poller hangs in its callback
        }
    });
    hotkey->start();
    fake->set_down(VK_LCONTROL, true);
    fake->set_down(VK_RCONTROL, true);
    // Waits for the count alone, since the first poller cannot finish its poll before the release.
    ASSERT_TRUE(eventually([&] { return dumps.load() == 1; }));
    hotkey->stop();  // times out and lets the hanging thread go
    hotkey->start();
    ASSERT_TRUE(keys->wait_for_a_whole_poll());
    EXPECT_EQ(dumps.load(), 2);  // the new poller began armed

    // Both keys go up and down again: only the new poller may see it.
    release.set_value();
    // The old thread has to be gone before the keys move, so that the one thread left is the new
    // poller.
    ASSERT_TRUE(eventually([] { return count_threads_named("dual-ctrl-dump") == 1; }));
    hold(false, false);
    hold(true, true);
    // One dump each from the first poller, the restart and the new chord. A fourth would mean that
    // the old poller had gone on polling.
    EXPECT_EQ(dumps.load(), 3);
    EXPECT_TRUE(hotkey->running());
}

TEST_F(DualCtrlDumpHotkeyTest, UnavailableKeySourceIsLoggedWithItsReasonAndNothingStarts) {
    DualCtrlDumpHotkey hotkey(
        [this] { ++dumps; }, FAST_POLL_S,
        []() -> std::shared_ptr<platform::KeyStateSource> {
            // The factory's exception must not leave start(): its text becomes the reason in the
            // log, and no thread is made.
            throw platform::KeyStateUnavailable("no X display (DISPLAY is not set)");
        });
    hotkey.start();
    EXPECT_FALSE(hotkey.running());
    EXPECT_EQ(count_threads_named("dual-ctrl-dump"), 0);
    EXPECT_EQ(log.count(ACTIVE), 0U);
    ASSERT_EQ(log.count(UNAVAILABLE), 1U);
    const auto entry = log.matching(UNAVAILABLE)[0];
    EXPECT_EQ(entry.message, "Global dump hotkey unavailable: no X display (DISPLAY is not set)");
    EXPECT_EQ(entry.level, "WARNING");
}

TEST_F(DualCtrlDumpHotkeyTest, SourceThatOpensButCannotBeReadIsNotAnnouncedActive) {
    // The source opens, but its first read fails. start() has to find that out before it returns,
    // as running() and the log are checked without a wait.
    fake->fail_reads("the X server went away");
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    EXPECT_FALSE(hotkey->running());
    EXPECT_EQ(log.count(ACTIVE), 0U);
    ASSERT_EQ(log.count(UNAVAILABLE), 1U);
    EXPECT_EQ(log.matching(UNAVAILABLE)[0].message,
              "Global dump hotkey unavailable: the X server went away");
}

TEST_F(DualCtrlDumpHotkeyTest, ReadThatFailsLaterEndsThePollerWithAnErrorAndStartWorksAgain) {
    auto hotkey = make_counting_hotkey();
    hotkey->start();
    fake->fail_reads("the X server went away");
    ASSERT_TRUE(log.wait_for(UNAVAILABLE));
    // The log entry may appear a moment before running() turns false, so each is waited for
    // separately.
    ASSERT_TRUE(eventually([&] { return !hotkey->running(); }));
    const auto entry = log.matching(UNAVAILABLE)[0];
    // A source that breaks while in use is logged as ERROR with a report, whereas one that cannot
    // be opened at start() gives a WARNING.
    EXPECT_EQ(entry.level, "ERROR");
    EXPECT_EQ(entry.message, "Global dump hotkey unavailable: the X server went away");
    EXPECT_NE(entry.text.find('\n'), std::string::npos) << "no failure report attached";

    fake->fail_reads(std::nullopt);
    // Started again without a stop() in between: a poller that ended by itself must not count as
    // still running.
    hotkey->start();
    EXPECT_TRUE(hotkey->running());
    hold(true, true);
    EXPECT_EQ(dumps.load(), 1);
    EXPECT_EQ(log.count(ACTIVE), 2U);
}

TEST(DualCtrlDumpHotkeyWithoutDisplay, SystemKeySourceReportsTheMissingDisplay) {
    testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    LogCapture log;
    // Passes neither an interval nor a factory, so start() opens the default key source with
    // DISPLAY unset.
    DualCtrlDumpHotkey hotkey([] {});
    hotkey.start();
    EXPECT_FALSE(hotkey.running());
    EXPECT_EQ(log.count(ACTIVE), 0U);
    ASSERT_EQ(log.count(UNAVAILABLE), 1U);
    EXPECT_NE(log.matching(UNAVAILABLE)[0].message.find("DISPLAY"), std::string::npos);
}

}  // namespace
}  // namespace velmora
