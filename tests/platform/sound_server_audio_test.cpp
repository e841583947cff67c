// Runs inside a private PulseAudio server.
#include <pulse/introspect.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/os_build_source.h"
#include "platform/pulse_connection.h"
#include "platform/sound_server_check.h"
#include "support/private_sound_server_test_support.h"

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
    ASSERT_TRUE(connection.connect("velmora test", Clock::now() + 5s)) << connection.error_text();
    std::string server_name;
    {
        PulseConnection::Lock lock(connection);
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
    EXPECT_FALSE(connection.wait_until(start + 200ms, [] { return false; }));
    const auto waited = Clock::now() - start;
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
    PulseConnection::Lock lock(connection);
    EXPECT_TRUE(listener_called);
}

TEST(PulseConnectionWithServer, NoServerFailsWithAReasonAndIsNoLoss) {
    testing::PrivateSoundServer server;
    server.kill();
    PulseConnection connection;
    EXPECT_FALSE(connection.connect("velmora test", Clock::now() + 5s));
    EXPECT_FALSE(connection.error_text().empty());
    EXPECT_FALSE(connection.is_lost());
}

}  // namespace
}  // namespace velmora::platform
