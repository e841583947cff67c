// The application input mode on the real program: a player with no window
// (paplay, whose executable is pacat) saved by the name it was started as,
// waited for at start-up, captured, and followed when it restarts with a new
// process id, with the status line saying what happens meanwhile.
#include <gtest/gtest.h>

#include <iostream>

#include "e2e/alignment.h"
#include "e2e/fault_scenario.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double BACK_ON_AIR_WITHIN_SECONDS = 3.0;
constexpr char ACTIVE_PREFIX[] = "Audio stream active (app paplay, PID ";
constexpr char ENDED_TEXT[] = "Audio lost: source application ended. Waiting for paplay...";

double seconds_of(long frames) {
    return static_cast<double>(frames) / SAMPLE_RATE;
}

TEST(SourceApplication, APlayerRestartedWithANewPidIsBackOnAirWithinThreeSeconds) {
    FaultScenario run(20261230);
    run.rig().watch_status_line();
    const SteadyTime launched = Clock::now();
    run.start_with_source_application("paplay");
    const auto first = run.rig().wait_for_status(ACTIVE_PREFIX, launched, 10s);
    sleep_seconds(3.0);

    // The player restarts: the old process ends, a new one plays other audio.
    const Audio fresh = make_noise(frames_in(30.0), 2, 20261231, 0.1);
    const SteadyTime restarted = Clock::now();
    run.rig().stop_player();
    const long fresh_play = run.rig().start_player(fresh, "fresh");
    const auto ended = run.rig().wait_for_status(ENDED_TEXT, restarted, 5s);
    const auto again = run.rig().wait_for_status(ACTIVE_PREFIX, restarted, 10s);
    sleep_seconds(2.0);
    run.rig().save_screenshot("after_restart");
    const bool alive = run.finish();

    ASSERT_TRUE(alive) << "the program exited" << run.rig().program_log_tail();
    ASSERT_TRUE(first.has_value())
        << "the player was never captured" << run.rig().program_log_tail();
    std::cout << "[ measured ] status: " << first->text << "\n";
    const std::optional<long> live =
        first_live_copy(run.signal(), run.recording(), run.play_frame());
    EXPECT_TRUE(live.has_value()) << "the first player's audio never reached the air";

    ASSERT_TRUE(ended.has_value()) << "the status line never said \"" << ENDED_TEXT << "\"";
    ASSERT_TRUE(again.has_value())
        << "the restarted player was never captured" << run.rig().program_log_tail();
    EXPECT_NE(again->text, first->text) << "the same process id after a restart";
    const std::optional<long> back = first_live_copy(fresh, run.recording(), fresh_play);
    ASSERT_TRUE(back.has_value()) << "the restarted player's audio never reached the air";
    const double seconds = seconds_of(*back - fresh_play);
    std::cout << "[ measured ] " << sound_server::name() << ": restarted player back on air after "
              << seconds * 1000.0 << " ms\n";
    EXPECT_LE(seconds, BACK_ON_AIR_WITHIN_SECONDS);
}

}  // namespace
}  // namespace velmora::e2e
