// The audio thread's real-time priority through RealtimeKit, against a
// stand-in kit on a private bus.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/fake_realtime_kit.h"
#include "platform/realtime_kit.h"
#include "platform/realtime_priority.h"

namespace velmora::platform {
namespace {

using testing::FakeRealtimeKit;
using testing::PrivateBus;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The soft and the hard limit are each the smaller of the current value and the kit's maximum.
TEST(RealtimeKitRules, RttimeLimitIsLoweredToTheKitsMaximumAndNeverRaised) {
    struct Case {
        rlimit current;
        std::int64_t kit_max;
        rlimit expected;
    };
    // In the third case the soft limit of 50000 stays while the hard one comes down from unlimited
    // to 200000. In the last, a negative maximum counts as 0; cast to the unsigned rlim_t it would
    // become a huge limit instead.
    const Case cases[] = {
        {{RLIM_INFINITY, RLIM_INFINITY}, 200000, {200000, 200000}},
        {{RLIM_INFINITY, 100000}, 200000, {100000, 100000}},
        {{50000, RLIM_INFINITY}, 200000, {50000, 200000}},
        {{50000, 80000}, 200000, {50000, 80000}},
        {{RLIM_INFINITY, RLIM_INFINITY}, -1, {0, 0}},
    };
    for (const Case& c : cases) {
        const rlimit limit = rttime_limit_for_kit(c.current, c.kit_max);
        EXPECT_EQ(limit.rlim_cur, c.expected.rlim_cur) << c.kit_max;
        EXPECT_EQ(limit.rlim_max, c.expected.rlim_max) << c.kit_max;
    }
}

// Every test gets a bus of its own. As a member of the fixture it outlives the kits, which are
// locals of the test bodies.
class RealtimeKitTest : public ::testing::Test {
  protected:
    PrivateBus bus_;
};

TEST_F(RealtimeKitTest, AsksForTheThreadAtThePriorityLoweredToTheKitsMaximum) {
    struct Case {
        int asked;
        std::int32_t kit_max;
        int granted;
    };
    // Asking for 10 with a maximum of 20 gives 10, with a maximum of 5 it gives 5. Each kit is
    // gone at the end of its round, so the next one can take the name on the same bus.
    for (const Case& c : {Case{10, 20, 10}, Case{10, 5, 5}}) {
        const FakeRealtimeKit kit(bus_.address(), {.max_priority = c.kit_max});
        const RealtimeKitResult result =
            make_thread_realtime_through_kit(gettid(), c.asked, bus_.address());
        EXPECT_TRUE(result.raised) << result.error;
        EXPECT_EQ(result.priority, c.granted);
        const auto calls = kit.calls();
        // Stops the test here if no call came, because the lines below index the first one.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].thread_id, static_cast<std::uint64_t>(gettid()));
        EXPECT_EQ(calls[0].priority, static_cast<std::uint32_t>(c.granted));
        // The kit refuses a process whose real-time time is not bounded by its maximum.
        EXPECT_LE(calls[0].rttime.rlim_max, 200000u);
        EXPECT_LE(calls[0].rttime.rlim_cur, calls[0].rttime.rlim_max);
    }
}

// The error holds the message alone, without the D-Bus error name the kit sends along with it.
TEST_F(RealtimeKitTest, RefusalComesBackAsTheKitsReason) {
    const FakeRealtimeKit kit(bus_.address(), {.answer = FakeRealtimeKit::Answer::REFUSE});
    const RealtimeKitResult result = make_thread_realtime_through_kit(gettid(), 10, bus_.address());
    EXPECT_FALSE(result.raised);
    EXPECT_EQ(result.error, "Operation not permitted");
}

TEST_F(RealtimeKitTest, FailsAtOnceWhereThereIsNoKitOrNoBus) {
    struct Case {
        std::string address;
        std::string error_start;
    };
    // In the first case the bus is up and the daemon itself answers that nobody owns the name; in
    // the second there is no socket to connect to.
    const Case cases[] = {
        {bus_.address(), "The name org.freedesktop.RealtimeKit1 was not provided"},
        {"unix:path=/nonexistent/velmora-bus", "could not reach the bus: "},
    };
    // A time-out far longer than the answer needs, even in a sanitizer build:
    // the refusal comes at once, not when the time is up.
    const milliseconds timeout(10000);
    for (const Case& c : cases) {
        const auto start = Clock::now();
        const RealtimeKitResult result =
            make_thread_realtime_through_kit(gettid(), 10, c.address, timeout);
        // Half of the time-out is 5000 ms, so a failure that came from waiting the time out cannot
        // pass.
        EXPECT_LT(Clock::now() - start, timeout / 2) << c.address;
        EXPECT_FALSE(result.raised);
        // rfind from position 0 tests for a prefix; the rest of the message comes from the
        // libraries and may vary.
        EXPECT_EQ(result.error.rfind(c.error_start, 0), 0u) << result.error;
    }
}

TEST_F(RealtimeKitTest, SilentKitHoldsTheCallerNoLongerThanTheTimeout) {
    const FakeRealtimeKit kit(bus_.address(), {.answer = FakeRealtimeKit::Answer::SILENT});
    // Long enough for the question to reach the kit in a sanitizer build too.
    const milliseconds timeout(2000);
    const auto start = Clock::now();
    const RealtimeKitResult result =
        make_thread_realtime_through_kit(gettid(), 10, bus_.address(), timeout);
    const auto took = Clock::now() - start;
    EXPECT_FALSE(result.raised);
    EXPECT_EQ(result.error, "no answer within 2000 ms");
    // The call must take between 1950 and 3500 ms. The 50 ms below the time-out allow for timers
    // that fire a little early, the 1500 ms above it for a slow machine.
    EXPECT_GE(took, timeout - milliseconds(50));
    EXPECT_LT(took, timeout + milliseconds(1500));
    // Shows that the question did arrive, so the time-out came from the kit's silence and not from
    // a call that was never sent.
    EXPECT_EQ(kit.calls().size(), 1u);
}

// Runs `body` on a thread that may not raise itself: no RLIMIT_RTPRIO, and
// no CAP_SYS_NICE where the tests run as root.
template <typename Body>
void on_unprivileged_thread(Body body) {
    std::thread thread([&body] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        // Process id 0 means the calling thread. Version 3 of the interface splits the
        // capabilities over two 32-bit words, hence the array.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        // Reads the current sets first, so that the write below changes one bit and keeps the
        // rest.
        if (syscall(SYS_capget, &header, data) == 0) {
            // CAP_SYS_NICE is number 23, so this clears bit 23 of word 0. The raw capset changes
            // only the calling thread, which ends after `body`; the test's own thread keeps the
            // capability.
            data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
            syscall(SYS_capset, &header, data);
        }
        body();
    });
    // `body` writes to locals of the test through references, so it must have finished before the
    // caller goes on to read them.
    thread.join();
}

TEST_F(RealtimeKitTest, ThreadThatMayNotRaiseItselfAsksTheKit) {
    const FakeRealtimeKit kit(bus_.address(), {});
    RealtimeResult result;
    pid_t thread_id = 0;
    on_unprivileged_thread([&] {
        // Taken inside the thread, to prove below that the kit was asked for this thread and not
        // for the one that runs the test.
        thread_id = gettid();
        result = make_current_thread_realtime(AUDIO_THREAD_PRIORITY, bus_.address());
    });
    EXPECT_TRUE(result.raised) << result.error;
    // The kit's default maximum of 20 leaves the asked priority of 10 as it is.
    EXPECT_EQ(result.scheduling(), "SCHED_FIFO 10 through RealtimeKit");
    const auto calls = kit.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].thread_id, static_cast<std::uint64_t>(thread_id));
}

TEST_F(RealtimeKitTest, WarningNamesBothRefusals) {
    const FakeRealtimeKit kit(bus_.address(), {.answer = FakeRealtimeKit::Answer::REFUSE});
    RealtimeResult result;
    on_unprivileged_thread(
        [&] { result = make_current_thread_realtime(AUDIO_THREAD_PRIORITY, bus_.address()); });
    // The thread's own attempt and the kit both fail here, and the message must give both reasons,
    // the thread's own first.
    EXPECT_FALSE(result.raised);
    EXPECT_EQ(result.error,
              "SCHED_FIFO 10: Operation not permitted; RealtimeKit: Operation not permitted");
}

TEST_F(RealtimeKitTest, ThreadThatMayRaiseItselfLeavesTheKitAlone) {
    const FakeRealtimeKit kit(bus_.address(), {});
    RealtimeResult result;
    std::thread thread(
        [&] { result = make_current_thread_realtime(AUDIO_THREAD_PRIORITY, bus_.address()); });
    thread.join();
    // Without the right to use SCHED_FIFO the thread either fails or goes through the kit, and
    // then this test has nothing to show.
    if (!result.raised || result.through_kit) {
        GTEST_SKIP() << "this process may not use SCHED_FIFO itself";
    }
    EXPECT_EQ(result.scheduling(), "SCHED_FIFO 10");
    EXPECT_TRUE(kit.calls().empty());
}

}  // namespace
}  // namespace velmora::platform
