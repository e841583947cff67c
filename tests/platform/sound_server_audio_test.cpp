// Runs inside a private PulseAudio server.
#include <pulse/introspect.h>

#include <gtest/gtest.h>

#include <pulse/rtclock.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_build_source.h"
#include "platform/pulse_connection.h"
#include "platform/sound_server_check.h"
#include "support/private_sound_server_test_support.h"
#include "support/process_test_support.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SoundServerCheckWithServer, RunningServerIsFound) {
    EXPECT_TRUE(pulse_server_reachable());
    EXPECT_TRUE(system_os_build_source().per_application_capture_available());
}

TEST(PulseConnectionWithServer, AnswersAQuestionWithinItsDeadline) {
    PulseConnection connection;
    // Deadlines are points in time, not durations, so a slow connect takes nothing from the
    // query's own five seconds.
    ASSERT_TRUE(connection.connect("velmora test", Clock::now() + 5s)) << connection.error_text();
    std::string server_name;
    {
        // The loop thread works on the context too, so this thread uses it only with the lock
        // held.
        PulseConnection::Lock lock(connection);
        // Captures nothing, so that it converts to libpulse's C function pointer. The string comes
        // in through user and takes a copy of the name, as info is valid only during the callback.
        auto on_info = [](pa_context*, const pa_server_info* info, void* user) {
            *static_cast<std::string*>(user) = info->server_name;
        };
        EXPECT_TRUE(connection.wait_operation(
            pa_context_get_server_info(connection.context(), on_info, &server_name),
            Clock::now() + 5s));
    }
    EXPECT_FALSE(server_name.empty());
    EXPECT_FALSE(connection.is_lost());
    EXPECT_EQ(connection.lost_reason(), "");
}

TEST(PulseConnectionWithServer, WaitEndsAtTheDeadlineWhenNothingHappens) {
    PulseConnection connection;
    ASSERT_TRUE(connection.connect("velmora test", Clock::now() + 5s));
    PulseConnection::Lock lock(connection);
    const auto start = Clock::now();
    // The condition never holds, so only the deadline can end the wait, and false is the answer
    // for that.
    EXPECT_FALSE(connection.wait_until(start + 200ms, [] { return false; }));
    const auto waited = Clock::now() - start;
    // 10 ms are allowed for a timer that wakes early; the upper bound is loose for a busy machine.
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 2s);
}

TEST(PulseConnectionWithServer, KilledServerIsNoticedWithinOneSecond) {
    testing::PrivateSoundServer server;
    PulseConnection connection;
    bool listener_called = false;
    connection.set_loss_listener([&listener_called] { listener_called = true; });
    ASSERT_TRUE(connection.connect("velmora test", Clock::now() + 5s)) << connection.error_text();

    server.kill();
    const auto killed = Clock::now();
    while (!connection.is_lost() && Clock::now() - killed < 1s) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(connection.is_lost());
    EXPECT_EQ(connection.lost_reason(), SOUND_SERVER_LOST_REASON);
    // The flag is a plain bool set on the loop thread. The loop holds this lock while it runs
    // callbacks, so taking it here keeps the read from racing with the write.
    PulseConnection::Lock lock(connection);
    EXPECT_TRUE(listener_called);
}

TEST(PulseConnectionWithServer, NoServerFailsWithAReasonAndIsNoLoss) {
    testing::PrivateSoundServer server;
    server.kill();
    PulseConnection connection;
    EXPECT_FALSE(connection.connect("velmora test", Clock::now() + 5s));
    EXPECT_FALSE(connection.error_text().empty());
    // This connection never came up, so it cannot be lost: the reason is in error_text() and
    // is_lost() stays false.
    EXPECT_FALSE(connection.is_lost());
}

// What the loop thread hands back to the test thread, outside libpulse's lock.
struct LoopReport {
    // Guards states and the two flags.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pa_context_state_t> states;
    bool ready_on_loop_thread = false;
    bool done = false;

    // Returns false if five seconds pass first. The condition runs with the mutex held, so it
    // reads the fields without locking. Do not call this while holding the connection's lock: the
    // loop thread could then not run the callback that is awaited.
    bool wait_for(const std::function<bool()>& holds) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, 5s, holds);
    }
};

TEST(PulseConnectionWithServer, BeginConnectReportsTheOutcomeOnTheLoopThread) {
    PulseConnection connection;
    LoopReport report;
    connection.set_state_listener([&](pa_context_state_t state) {
        // On the loop thread the lock is held already: taking it must not hang or abort.
        PulseConnection::Lock lock(connection);
        std::lock_guard<std::mutex> guard(report.mutex);
        report.states.push_back(state);
        if (state == PA_CONTEXT_READY) {
            report.ready_on_loop_thread = connection.in_loop_thread();
        }
        report.changed.notify_all();
    });
    ASSERT_TRUE(connection.begin_connect("velmora test")) << connection.error_text();
    // Passing states such as connecting count as good and keep the wait going. A failed state ends
    // it too, so a failure shows at once and not after five seconds.
    EXPECT_TRUE(report.wait_for([&report] {
        return !report.states.empty() && (report.states.back() == PA_CONTEXT_READY ||
                                          !PA_CONTEXT_IS_GOOD(report.states.back()));
    }));
    std::lock_guard<std::mutex> guard(report.mutex);
    ASSERT_FALSE(report.states.empty());
    EXPECT_EQ(report.states.back(), PA_CONTEXT_READY);
    EXPECT_TRUE(report.ready_on_loop_thread);
    EXPECT_FALSE(connection.in_loop_thread());
}

// A connection whose last owner lets go inside one of its own callbacks.
struct SelfEndingConnection {
    std::unique_ptr<PulseConnection> connection = std::make_unique<PulseConnection>();
    LoopReport report;

    static void end_on_loop(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<SelfEndingConnection*>(user);
        // Destroys the connection on its own loop thread. The report lives in the owner, not in
        // the connection, so it can still be filled afterwards.
        self->connection.reset();
        std::lock_guard<std::mutex> guard(self->report.mutex);
        self->report.done = true;
        self->report.changed.notify_all();
    }
};

TEST(PulseConnectionWithServer, DestroyedOnItsOwnLoopThreadStillEndsItsLoop) {
    testing::PrivateSoundServer server;
    SelfEndingConnection owner;
    ASSERT_TRUE(owner.connection->connect("velmora test", Clock::now() + 5s));
    // Exactly one loop thread now means none is left over from an earlier test, so the count of
    // zero below speaks for this connection.
    ASSERT_EQ(testing::count_threads_named("velmora-pulse"), 1);
    {
        PulseConnection::Lock lock(*owner.connection);
        // The event is due at once, but the loop cannot run it before this block gives up the
        // lock, so the connection still exists for as long as the lock is held.
        ASSERT_NE(pa_context_rttime_new(owner.connection->context(), pa_rtclock_now(),
                                        &SelfEndingConnection::end_on_loop, &owner),
                  nullptr);
    }
    ASSERT_TRUE(owner.report.wait_for([&owner] { return owner.report.done; }));

    // The loop cannot stop itself; its helper does once the callback has returned.
    const auto ended = Clock::now();
    while (testing::count_threads_named("velmora-pulse") > 0 && Clock::now() - ended < 5s) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(testing::count_threads_named("velmora-pulse"), 0);
}

}  // namespace
}  // namespace velmora::platform
