/*
 * Runs the program under test between a recorder and a noise player, then measures how far its
 * output trails the signal. The start variants differ only in the settings they leave on disk
 * before they meet in launch(), which sets the position all live lags are searched from. The
 * recording is filled by finish(), so the lag methods have nothing to search before it. Separate
 * helpers read a process's CPU time and load the cores.
 */
#include "e2e/fault_scenario.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "controls/signal_colours.h"

namespace velmora::e2e {
namespace {

constexpr int CHANNELS = 2;
constexpr double SIGNAL_RMS = 0.1;
constexpr double FILLER_AMPLITUDE = 0.3;
const long STRETCH = 8192;

// Negative offsets give stretches before `anchor`: -0.5 s with 8192 frames at 44.1 kHz ends about
// 0.31 s ahead of it.
std::vector<Stretch> stretches_at(long anchor, std::initializer_list<double> seconds) {
    std::vector<Stretch> found;
    for (const double offset : seconds) {
        found.push_back({0, anchor + frames_in(offset), STRETCH});
    }
    return found;
}

Audio test_filler() {
    return make_tones(FILLER_FRAMES, {FILLER_TONE_LEFT_HZ, FILLER_TONE_RIGHT_HZ}, FILLER_AMPLITUDE);
}

}  // namespace

// The rig is built from folder_.path(), so folder_ must stay declared before rig_.
FaultScenario::FaultScenario(std::uint32_t seed, double signal_seconds)
    : rig_(std::make_unique<ProgramRig>(VELMORA_BINARY, folder_.path())),
      signal_(make_noise(frames_in(signal_seconds), CHANNELS, seed, SIGNAL_RMS)) {}

void FaultScenario::start() {
    write_settings();
    launch();
}

void FaultScenario::write_settings() {
    rig_->write_settings(test_filler());
}

void FaultScenario::start_with_source_application(const std::string& name) {
    rig_->write_settings(test_filler(), name);
    launch();
}

void FaultScenario::start_without_settings() {
    std::filesystem::remove(ProgramRig::settings_file());
    filler_path_ = rig_->write_filler(test_filler());
    launch();
}

void FaultScenario::launch() {
    sound_server::raise_to_real_time();
    rig_->use_real_time_priority(true);
    rig_->start_recorder();
    rig_->start_program();
    // The player goes last, so its first frame falls inside a running recording and has a position
    // there.
    play_frame_ = rig_->start_player(signal_);
}

bool FaultScenario::finish() {
    // Asked before stop_program(), after which the answer would say nothing about a crash.
    const bool alive = rig_->program_running();
    rig_->stop_player();
    rig_->stop_program();
    recording_ = rig_->stop_recorder();
    return alive;
}

std::optional<long> first_live_copy(const Audio& signal, const Audio& recording, long play_frame) {
    const long window = 2048;
    // Windows overlap by half, so the position returned is play_frame plus a multiple of 1024
    // frames.
    for (long start = play_frame; start + window <= recording.frames(); start += window / 2) {
        const LagMatch match = find_lag(signal, recording, {0, start, window}, play_frame,
                                        play_frame + frames_in(3.0));
        if (match.score >= COPY) {
            return start;
        }
    }
    return std::nullopt;
}

LagMatch FaultScenario::lag_before(long at, long min_lag, long max_lag) const {
    return find_lag_in_any(signal_, recording_, stretches_at(at, {-0.5, -0.9, -1.3}), min_lag,
                           max_lag, COPY);
}

LagMatch FaultScenario::lag_after(long at, long min_lag, long max_lag) const {
    return find_lag_in_any(signal_, recording_, stretches_at(at, {0.0, 0.3, 0.6}), min_lag, max_lag,
                           COPY);
}

LagMatch FaultScenario::live_lag_before(long at) const {
    // A lag is a recording position less a signal position, so it includes play_frame_; the clamp
    // keeps the search from going negative when the player started within 0.25 s.
    return lag_before(at, std::max(0L, play_frame_ - frames_in(0.25)),
                      play_frame_ + frames_in(2.5));
}

long FaultScenario::enter_delay(double delayed_seconds) {
    const long start = rig_->click_start_delay();
    rig_->watch_dump_face(BRIGHT_RED, true);
    sleep_seconds(FADE_SECONDS + FILLER_SECONDS + delayed_seconds);
    return start;
}

FaultScenario::Cycle FaultScenario::delay_then_dump() {
    Cycle cycle;
    cycle.start = enter_delay(DELAYED_SECONDS_BEFORE_DUMP);
    // Read before the keys are pressed, so the mark never falls after the DUMP.
    cycle.dump = rig_->recorded_frames();
    ProgramRig::dump_by_dual_ctrl();
    rig_->watch_dump_face(BRIGHT_RED, false);
    return cycle;
}

double process_cpu_seconds(pid_t pid) {
    // /proc/<pid>/stat: the name in parentheses may hold spaces; utime and
    // stime are the 12th and 13th fields after it, in clock ticks.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last parenthesis is sought because the name may itself contain one.
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos) {
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    }
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    long ticks = 0;
    for (int index = 0; index < 13 && fields >> field; ++index) {
        // Counting from 0 at the state field, 11 is utime and 12 is stime.
        if (index >= 11) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each shell spins on at most one core, so filling the machine takes at least as many processes as
// cores.
BusyLoad::BusyLoad(unsigned processes) {
    for (unsigned i = 0; i < processes; ++i) {
        processes_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"sh", "-c", "while :; do :; done"}, "/dev/null"));
    }
}

}  // namespace velmora::e2e
