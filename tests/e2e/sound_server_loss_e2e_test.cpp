// The program outlives its sound server and its devices: the server killed and
// started again during DELAY, the input's sink unloaded and loaded again, and a
// server that comes up only after the program has started, as on a slow log-in.
// The loss must show at once, audio must come back without a restart, nothing
// stale may reach the air or an Audit Trail, and a late server never costs the
// saved setup. Each scenario is one run of the real program; ctest runs each alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "controls/signal_colours.h"
#include "e2e/alignment.h"
#include "e2e/fault_scenario.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LOSS_SHOWN_WITHIN = 1s;
constexpr auto RESUMED_WITHIN = 3s;
// A sink that comes back is a new device: the audio resumes once it delivers.
constexpr double SINK_RESUMED_WITHIN_SECONDS = 5.0;
constexpr char LOST_PREFIX[] = "Audio lost: ";
constexpr char READY_PREFIX[] = "Audio ready";
constexpr char SOUND_SERVER_WAIT[] = "Waiting for the sound server...";
// A late server is noticed within about a second, and its devices then open as
// at any start.
constexpr auto LATE_SERVER_ON_AIR_WITHIN = 4s;
const long WINDOW = 2048;
// Once live again, the output holds the input whole in windows of this size.
const long WHOLE_WINDOW = 1024;
// A window counts within a block of the lag: a stall that the latency guard
// corrects on a loaded machine moves the output by up to that for a moment.
const long WHOLE_SLACK = 1024;
// Of those windows, this share must count: a dropout every few blocks (an
// output at the server's read edge) or one for good (behind it) spoils far more.
constexpr double WHOLE_SHARE = 0.95;
// The latency guard settles within this long of the output's first live audio.
constexpr double SETTLED_AFTER_LIVE_SECONDS = 2.5;

double seconds_between(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double>(to - from).count();
}

void report(const std::string& what, double seconds) {
    std::cout << "[ measured ] " << what << " " << seconds * 1000.0 << " ms\n";
}

float peak(const Audio& audio, long from) {
    float highest = 0.0f;
    for (const auto& channel : audio.channels) {
        for (std::size_t i = static_cast<std::size_t>(std::max(0L, from)); i < channel.size();
             ++i) {
            highest = std::max(highest, std::abs(channel[i]));
        }
    }
    return highest;
}

// The recording of the restarted recorder began this long before `now`.
SteadyTime recording_origin(const ProgramRig& rig) {
    return Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                              static_cast<double>(rig.recorded_frames()) / SAMPLE_RATE));
}

TEST(SoundServerLoss, ServerKilledAndRestartedInDelay) {
    FaultScenario run(20261219);
    run.rig().watch_status_line();
    run.start();
    sleep_seconds(3.0);
    run.enter_delay(1.0);

    const SteadyTime killed = Clock::now();
    sound_server::kill();
    const auto loss = run.rig().wait_for_status(LOST_PREFIX, killed, 5s);
    const auto dump_face = run.rig().watch_dump_face(BRIGHT_RED, false, LOSS_SHOWN_WITHIN);
    std::this_thread::sleep_until(killed + 1500ms);
    // A DUMP while the audio is gone has nothing current to save.
    ProgramRig::dump_by_dual_ctrl();
    sleep_seconds(0.5);

    sound_server::start();
    const SteadyTime back = Clock::now();
    sound_server::raise_to_real_time();
    // The recorder and the player went with the old server.
    run.rig().start_recorder();
    const SteadyTime origin = recording_origin(run.rig());
    const Audio fresh = make_noise(frames_in(30.0), 2, 20261220, 0.1);
    const long fresh_play = run.rig().start_player(fresh, "fresh");
    const auto ready = run.rig().wait_for_status(READY_PREFIX, loss ? loss->seen : killed,
                                                 std::chrono::seconds(10));
    const std::vector<std::string> files_during_loss = run.rig().audit_trail_names();

    // A delay cycle on the returned audio: its Audit Trail must hold that audio.
    sleep_seconds(2.0);
    run.enter_delay(1.5);
    ProgramRig::dump_by_dual_ctrl();
    const std::vector<std::string> files = run.rig().wait_for_audit_trail_files(1);
    sleep_seconds(1.0);
    const bool alive = run.finish();

    ASSERT_TRUE(alive) << "the program exited" << run.rig().program_log_tail();
    ASSERT_TRUE(loss.has_value()) << "the status line never said \"Audio lost: ...\"";
    report("loss shown after the kill", seconds_between(killed, loss->seen));
    std::cout << "[ measured ] status: " << loss->text << "\n";
    EXPECT_LE(loss->seen - killed, LOSS_SHOWN_WITHIN);
    EXPECT_TRUE(loss->text.ends_with(". Reconnecting...")) << loss->text;
    EXPECT_TRUE(dump_face && !dump_face->near(rgb_from_hex(BRIGHT_RED)))
        << "DUMP stays armed with no audio";
    EXPECT_TRUE(files_during_loss.empty())
        << "a DUMP with the audio gone wrote " << ::testing::PrintToString(files_during_loss);

    ASSERT_TRUE(ready.has_value()) << "the status line never said \"Audio ready\" again";
    report("status ready after the server's return", seconds_between(back, ready->seen));
    EXPECT_LE(ready->seen - back, RESUMED_WITHIN);
    const std::optional<long> live = first_live_copy(fresh, run.recording(), fresh_play);
    ASSERT_TRUE(live.has_value()) << "the output never carried the input again";
    const SteadyTime resumed =
        origin + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(static_cast<double>(*live) / SAMPLE_RATE));
    report("input on the air again after the server's return", seconds_between(back, resumed));
    EXPECT_LE(resumed - back, RESUMED_WITHIN);

    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    const Audio wav = read_wav(run.rig().audit_folder() / files[0]).audio;
    // Its last two seconds are the audio after the return. Looked at in eighths:
    // PipeWire can skip a period of a stream, and the one piece across that
    // step matches no single place; stale audio would match in none.
    constexpr long PIECES = 8;
    const long piece = frames_in(2.0) / PIECES;
    ASSERT_GT(wav.frames(), PIECES * piece);
    std::vector<long> stale;
    for (long from = wav.frames() - PIECES * piece; from < wav.frames(); from += piece) {
        const Match end = best_match(
            fresh.channel(0),
            wav.channel(0).subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(piece)),
            0, fresh.frames() - piece);
        if (end.score < COPY) {
            stale.push_back(std::lround(milliseconds_of(wav.frames() - from)));
        }
    }
    EXPECT_LE(stale.size(), 1u) << "the Audit Trail's last seconds are not the audio after the "
                                   "return, at these ms before its end: "
                                << ::testing::PrintToString(stale);
}

TEST(SoundServerLoss, InputSinkUnloadedAndLoadedAgain) {
    FaultScenario run(20261221);
    run.rig().watch_status_line();
    run.start();
    sleep_seconds(3.0);

    const std::optional<int> module = sound_server::sink_module("velmora_in");
    ASSERT_TRUE(module.has_value()) << "no module made the sink velmora_in";
    // As on a desktop, the test's player moves to a sink that is not on the air when
    // its own goes; a capture that followed the server would land on the output's monitor.
    sound_server::add_sink("velmora_spare");
    sound_server::set_defaults("velmora_spare", "velmora_out.monitor");
    const SteadyTime removed = Clock::now();
    sound_server::unload_module(*module);
    const auto loss = run.rig().wait_for_status(LOST_PREFIX, removed, 5s);
    std::this_thread::sleep_until(removed + 3s);

    run.rig().stop_player();
    sound_server::add_sink("velmora_in");
    const SteadyTime returned = Clock::now();
    const Audio fresh = make_noise(frames_in(30.0), 2, 20261222, 0.1);
    const long fresh_play = run.rig().start_player(fresh, "fresh");
    const auto ready = run.rig().wait_for_status(READY_PREFIX, loss ? loss->seen : removed, 10s);
    // A freshly loaded sink's monitor can take a second or two to deliver.
    sleep_seconds(7.0);
    // The player stops first: the copy on the air ends a live latency after this.
    const long player_stopped = run.rig().recorded_frames();
    const bool alive = run.finish();

    ASSERT_TRUE(alive) << "the program exited" << run.rig().program_log_tail();
    // The output never loops back into the input: nothing on the air is louder than the input.
    const float input_peak = std::max(peak(run.signal(), 0), peak(fresh, 0));
    const float output_peak = peak(run.recording(), 0);
    std::cout << "[ measured ] output peak " << output_peak << ", input peak " << input_peak
              << "\n";
    EXPECT_LE(output_peak, input_peak * 1.05f) << "the output fed back into the input";

    ASSERT_TRUE(loss.has_value()) << "the status line never said \"Audio lost: ...\"";
    report("loss shown after the sink went", seconds_between(removed, loss->seen));
    std::cout << "[ measured ] status: " << loss->text << "\n";
    EXPECT_LE(loss->seen - removed, LOSS_SHOWN_WITHIN);

    ASSERT_TRUE(ready.has_value()) << "the status line never said \"Audio ready\" again";
    report("status ready after the sink's return", seconds_between(returned, ready->seen));
    EXPECT_LE(ready->seen - returned, RESUMED_WITHIN);
    const std::optional<long> live = first_live_copy(fresh, run.recording(), fresh_play);
    ASSERT_TRUE(live.has_value()) << "the output never carried the input again";
    report("input on the air again after the sink's return",
           static_cast<double>(*live - fresh_play) / SAMPLE_RATE);
    EXPECT_LE(*live - fresh_play, frames_in(SINK_RESUMED_WITHIN_SECONDS));

    // And it stays on the air whole, not chopped.
    const long settled = *live + frames_in(SETTLED_AFTER_LIVE_SECONDS);
    ASSERT_GT(player_stopped - settled, frames_in(1.0))
        << "the recording ends too soon after the return";
    const LagMatch lag = find_lag(fresh, run.recording(), {0, settled, WINDOW}, fresh_play,
                                  fresh_play + frames_in(3.0));
    const Coverage whole = coverage_near_lag(
        fresh, run.recording(), 0, {settled, player_stopped, WHOLE_WINDOW, WHOLE_WINDOW}, lag.lag,
        WHOLE_SLACK, sound_server::faithful_copy_score());
    std::cout << "[ measured ] after the return: " << describe_misses(whole, fresh_play) << "\n";
    EXPECT_GE(whole.share(), WHOLE_SHARE) << describe_misses(whole, fresh_play);
}

// The settings file's lines but the install identifier, which the first usage
// ping adds.
// The program started with the session's server down, the server started
// `server_after` later: within the program's wait for it at start-up, or after
// it, when the program already runs on its stand-in layer.
void run_late_server(double server_after_seconds, std::uint32_t seed) {
    FaultScenario run(seed, 30.0);
    ProgramRig& rig = run.rig();
    run.write_settings();
    const std::map<std::string, std::string> saved = ProgramRig::saved_settings();
    sound_server::kill();
    rig.watch_status_line();
    const SteadyTime launched = Clock::now();
    rig.start_program();
    const auto waiting = rig.wait_for_status(SOUND_SERVER_WAIT, launched, 5s);
    std::this_thread::sleep_until(launched +
                                  std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(server_after_seconds)));

    sound_server::start();
    const SteadyTime answered = Clock::now();
    sound_server::raise_to_real_time();
    rig.use_real_time_priority(true);
    rig.start_recorder();
    const SteadyTime origin = recording_origin(rig);
    const long play = rig.start_player(run.signal());
    const auto ready = rig.wait_for_status(READY_PREFIX, answered, 15s);
    sleep_seconds(3.0);
    const bool alive = run.finish();
    std::map<std::string, std::string> kept = ProgramRig::saved_settings();

    ASSERT_TRUE(alive) << "the program exited" << rig.program_log_tail();
    EXPECT_TRUE(waiting.has_value()) << "the status line never said it waits for the server";
    ASSERT_TRUE(ready.has_value())
        << "the status line never said \"Audio ready\"" << rig.program_log_tail();
    std::cout << "[ measured ] status: " << ready->text << "\n";
    report("status ready after the server answered", seconds_between(answered, ready->seen));
    const std::optional<long> live = first_live_copy(run.signal(), run.recording(), play);
    ASSERT_TRUE(live.has_value()) << "the input never reached the air" << rig.program_log_tail();
    const SteadyTime on_air =
        origin + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(static_cast<double>(*live) / SAMPLE_RATE));
    report("input on the air after the server answered", seconds_between(answered, on_air));
    EXPECT_LE(on_air - answered, LATE_SERVER_ON_AIR_WITHIN);
    // What the program saved at its close is the setup it found: every value
    // the test wrote, whatever the program adds beside them.
    for (const auto& [key, value] : saved) {
        EXPECT_EQ(kept[key], value) << key;
    }
}

TEST(LateSoundServer, ServerStartedDuringTheWaitAtStartUp) {
    run_late_server(4.0, 20261223);
}

TEST(LateSoundServer, ServerStartedAfterTheWaitWhileOnTheStandInLayer) {
    run_late_server(13.0, 20261224);
}

}  // namespace
}  // namespace velmora::e2e
