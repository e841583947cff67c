/*
 * Drives one run of the real program through a ProgramRig and gathers what it saw into a
 * ScenarioResult. run() sets up audio, program and player and then goes through the two cycles one
 * after the other; finish() shuts everything down and reads back what was left. Both write into
 * the caller's result as they go, so a step that throws loses nothing stored before it.
 */
#include "e2e/delay_scenario.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "controls/signal_colours.h"
#include "e2e/program_rig.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int CHANNELS = 2;
// The signal has to outlast the run: the fixed waits come to 3 + 2 * (1 + 2.5 + 2.5 + 2) = 19 s,
// which leaves 26 s for the polling in between.
constexpr long SIGNAL_FRAMES = 45L * SAMPLE_RATE;
constexpr double SIGNAL_RMS = 0.1;
constexpr double FILLER_AMPLITUDE = 0.3;
// Passthrough before the first START DELAY, and live audio after each DUMP.
constexpr auto PASSTHROUGH_TIME = 3s;
constexpr auto LIVE_TIME_AFTER_DUMP = 2s;

void sleep_for_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class Scenario {
  public:
    Scenario(const fs::path& program, const fs::path& work_folder) : rig_(program, work_folder) {}

    void run(ScenarioResult& result) {
        result.signal = make_noise(SIGNAL_FRAMES, CHANNELS, 20240611, SIGNAL_RMS);
        result.filler_frames = FILLER_FRAMES;
        rig_.write_settings(make_tones(FILLER_FRAMES, {FILLER_TONE_LEFT_HZ, FILLER_TONE_RIGHT_HZ},
                                       FILLER_AMPLITUDE));
        rig_.start_recorder();
        rig_.start_program({std::string("TZ=") + PROGRAM_TIME_ZONE});
        result.play_frame = rig_.start_player(result.signal);
        std::this_thread::sleep_for(PASSTHROUGH_TIME);
        if (!rig_.player_running()) {
            throw std::runtime_error("the player (paplay) stopped early");
        }

        result.cycles[0].trigger = DumpTrigger::SpaceBar;
        result.cycles[1].trigger = DumpTrigger::DualCtrl;
        for (std::size_t i = 0; i < result.cycles.size(); ++i) {
            // The cycle's number, 1 then 2, names its screenshot and is also the count passed to
            // the wait for Audit Trail files.
            run_cycle(result.cycles[i], i + 1);
        }
    }

    void finish(ScenarioResult& result) {
        // Asked before stop_program(), after which the answer would say nothing about how the run
        // went.
        result.program_alive_at_end = rig_.program_running();
        rig_.stop_player();
        rig_.stop_program();
        result.recording = rig_.stop_recorder();
        result.audit_folder_entries = rig_.audit_folder_entries();
        for (const std::string& name : rig_.audit_trail_names()) {
            result.audit_trail_files.push_back({name, read_wav(rig_.audit_folder() / name)});
        }
        result.program_log_tail = rig_.program_log_tail();
    }

  private:
    void run_cycle(DelayCycle& cycle, std::size_t dumps_so_far) {
        cycle.start_face_before = rig_.start_face();
        cycle.start_frame = rig_.click_start_delay();
        cycle.dump_face_after_click = rig_.watch_dump_face(BRIGHT_RED, true);
        // The two buttons repaint one after the other: wait for this one too.
        cycle.start_face_after_click = rig_.watch_start_face(READY_GREEN, false);
        rig_.save_screenshot("start-delay-" + std::to_string(dumps_so_far));

        const double filler_seconds = static_cast<double>(FILLER_FRAMES) / SAMPLE_RATE;
        // 1 s of fade, 2.5 s of filler and 2.5 s of delayed audio: the DUMP comes 6 s after the
        // button checks.
        sleep_for_seconds(FADE_SECONDS + filler_seconds + DELAYED_SECONDS_BEFORE_DUMP);

        // Position and time are taken before the trigger, so that they mark the action and not the
        // program's reaction to it.
        cycle.dump_frame = rig_.recorded_frames();
        cycle.dump_time = std::chrono::system_clock::now();
        if (cycle.trigger == DumpTrigger::SpaceBar) {
            rig_.dump_by_space_bar();
        } else {
            ProgramRig::dump_by_dual_ctrl();
        }
        cycle.dump_face_after_dump = rig_.watch_dump_face(BRIGHT_RED, false);
        // An empty colour skips the rescue, as it gives no sign that the button is still armed.
        if (cycle.dump_face_after_dump &&
            cycle.dump_face_after_dump->near(rgb_from_hex(BRIGHT_RED))) {
            // The trigger did nothing: end the delay another way, so the next
            // cycle starts from live audio and is checked on its own.
            cycle.rescue_dump_frame = rig_.recorded_frames();
            ProgramRig::dump_by_dual_ctrl();
            rig_.watch_dump_face(BRIGHT_RED, false);
        }
        cycle.start_face_after_dump = rig_.watch_start_face(READY_GREEN, true);

        std::this_thread::sleep_for(LIVE_TIME_AFTER_DUMP);
        cycle.audit_files = rig_.wait_for_audit_trail_files(dumps_so_far);
    }

    ProgramRig rig_;
};

}  // namespace

ScenarioResult run_delay_scenario(const fs::path& program, const fs::path& work_folder) {
    ScenarioResult result;
    Scenario scenario(program, work_folder);
    try {
        scenario.run(result);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    // Runs even when run() threw, so stopping the processes and keeping the partial recording are
    // still attempted; two failures are joined as "first; second".
    try {
        scenario.finish(result);
    } catch (const std::exception& e) {
        result.error += std::string(result.error.empty() ? "" : "; ") + e.what();
    }
    return result;
}

}  // namespace velmora::e2e
