/*
 * Runs the decision function of the sound server watch through a table of situations and compares
 * the action it returns. The function gets the phase, the time spent in it, two flags and the
 * bounds as plain values, so hours can be tested without waiting and the rows do not depend on
 * each other.
 */
#include "session/sound_server_watch.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Phase = ServerWatchPhase;
using Action = ServerWatchAction;

struct WatchCase {
    Phase phase;
    std::chrono::milliseconds in_phase;
    bool server_answers;
    bool stream_running;
    Action expected;
};

TEST(SoundServerWatch, WaitsThenStandsInAndMovesToTheServerWhenItAnswers) {
    // The bounds are named here because the rows are built around them: 9999 ms and 10 s for the
    // start-up wait, 4999 ms and 5 s for the saved devices.
    const ServerWatchBounds bounds{.startup_wait = 10s, .saved_devices_wait = 5s};
    const WatchCase cases[] = {
        {Phase::waiting, 0ms, false, false, Action::none},
        {Phase::waiting, 9999ms, false, false, Action::none},
        {Phase::waiting, 10s, false, false, Action::start_on_stand_in},
        {Phase::waiting, 2s, true, false, Action::switch_to_server},
        {Phase::waiting, 30s, true, false, Action::switch_to_server},
        {Phase::stand_in, 1h, false, false, Action::none},
        {Phase::stand_in, 0ms, true, false, Action::switch_to_server},
        // Devices the user chose on the stand-in layer keep playing.
        {Phase::stand_in, 0ms, true, true, Action::none},
        {Phase::saved_devices_pending, 0ms, true, false, Action::retry_saved_devices},
        {Phase::saved_devices_pending, 4999ms, false, false, Action::retry_saved_devices},
        {Phase::saved_devices_pending, 5s, true, false, Action::search_devices},
        {Phase::settled, 0ms, true, false, Action::none},
        {Phase::settled, 1h, false, false, Action::none},
    };
    for (const WatchCase& c : cases) {
        // The rows have no names, so the inputs are printed to identify the one that failed.
        SCOPED_TRACE(::testing::Message()
                     << "phase " << static_cast<int>(c.phase) << " after " << c.in_phase.count()
                     << " ms, server " << c.server_answers << ", stream " << c.stream_running);
        EXPECT_EQ(next_server_watch_action({.phase = c.phase,
                                            .in_phase = c.in_phase,
                                            .server_answers = c.server_answers,
                                            .stream_running = c.stream_running},
                                           bounds),
                  c.expected);
    }
}

}  // namespace
}  // namespace velmora
