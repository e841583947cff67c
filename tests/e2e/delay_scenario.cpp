#include "e2e/delay_scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "controls/signal_colours.h"
#include "e2e/child_process.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int CHANNELS = 2;
constexpr long SIGNAL_FRAMES = 45L * SAMPLE_RATE;
constexpr double SIGNAL_RMS = 0.1;
constexpr double FILLER_AMPLITUDE = 0.3;
// Passthrough before the first START DELAY, and live audio after each DUMP.
constexpr auto PASSTHROUGH_TIME = 3s;
constexpr auto LIVE_TIME_AFTER_DUMP = 2s;
// Waits for things the program does on its own; long, so slow builds pass.
constexpr auto WINDOW_TIMEOUT = 30s;
constexpr auto BUTTON_TIMEOUT = 3s;
constexpr auto AUDIT_TRAIL_TIMEOUT = 10s;
// The START DELAY button: 80 px high under a 10 px margin at the top of the window.
constexpr int START_DELAY_CENTRE_Y = 50;

// The pixels that the run reads, relative to the main window's top left.
struct ButtonProbe {
    int start_face_x = 25;  // inside the START DELAY button, clear of its text
    int start_face_y = 25;
    int dump_face_x = 30;  // inside the DUMP button, clear of its texts
    int dump_face_y = 120;
};

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run this test inside tests/harness/with-session.sh "
                                 "audio");
    }
    return value;
}

void sleep_for_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The settings the program finds at start: the test server through the ALSA
// "pulse" device, the test's filler and an Audit Trail folder of the test's own.
void write_settings(const fs::path& filler, const fs::path& audit_folder) {
    const fs::path folder = fs::path(required_env("XDG_CONFIG_HOME")) / "velmora";
    fs::create_directories(folder);
    std::ofstream out(folder / "settings.ini", std::ios::trunc);
    out << "[Settings]\n"
        << "input_device=pulse\n"
        << "output_device=pulse\n"
        << "filler_file=" << filler.string() << "\n"
        << "input_mode=device\n"
        << "source_pid=0\n"
        << "source_process_name=\n"
        << "audit_trail_folder=" << audit_folder.string() << "\n";
    if (!out.flush()) {
        throw std::runtime_error("cannot write the settings file in " + folder.string());
    }
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_audit_trail_name(const std::string& name) {
    return name.starts_with("DUMP_") && name.ends_with(".wav");
}

std::vector<std::string> audit_trail_names(const fs::path& folder) {
    std::vector<std::string> names = folder_entries(folder);
    std::erase_if(names, [](const std::string& name) { return !is_audit_trail_name(name); });
    return names;
}

std::vector<std::string> wait_for_audit_trail_files(const fs::path& folder, std::size_t count) {
    const auto deadline = Clock::now() + AUDIT_TRAIL_TIMEOUT;
    std::vector<std::string> names = audit_trail_names(folder);
    while (names.size() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        names = audit_trail_names(folder);
    }
    // A second file from the same DUMP would show up now, if ever.
    std::this_thread::sleep_for(500ms);
    return audit_trail_names(folder);
}

// The audio libraries' probing of devices that a test machine lacks fills the
// program's output with lines that say nothing about the program.
bool is_device_probe_noise(const std::string& line) {
    return line.starts_with("ALSA lib ") || line.starts_with("Cannot connect to server") ||
           line.starts_with("jack server") || line.starts_with("JackShm");
}

std::string file_tail(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path);
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        if (!is_device_probe_noise(line)) {
            text += line + "\n";
        }
    }
    return text.size() > max_bytes ? text.substr(text.size() - max_bytes) : text;
}

class Scenario {
  public:
    Scenario(const fs::path& program, const fs::path& work_folder)
        : program_path_(program), work_(work_folder) {}

    void run(ScenarioResult& result) {
        prepare_fixtures(result);
        start_recorder();
        start_program();
        result.play_frame = recorded_frames();
        player_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"paplay", "--device=velmora_in", signal_path().string()},
            work_ / "paplay.log");
        std::this_thread::sleep_for(PASSTHROUGH_TIME);
        if (!player_->running()) {
            throw std::runtime_error("the player (paplay) stopped early: " +
                                     file_tail(work_ / "paplay.log", 1000));
        }

        result.cycles[0].trigger = DumpTrigger::SpaceBar;
        result.cycles[1].trigger = DumpTrigger::DualCtrl;
        for (std::size_t i = 0; i < result.cycles.size(); ++i) {
            run_cycle(result.cycles[i], i + 1);
        }
    }

    void finish(ScenarioResult& result) {
        result.program_alive_at_end = velmora_ && velmora_->running();
        player_.reset();
        velmora_.reset();
        if (recorder_) {
            recorder_.reset();
            result.recording = read_raw_s16(recording_path(), CHANNELS);
        }
        result.audit_folder_entries = folder_entries(audit_folder());
        for (const std::string& name : audit_trail_names(audit_folder())) {
            result.audit_trail_files.push_back({name, read_wav(audit_folder() / name)});
        }
        result.program_log_tail = file_tail(work_ / "velmora.log", 4000);
    }

  private:
    fs::path signal_path() const { return work_ / "signal.wav"; }
    fs::path recording_path() const { return work_ / "output.raw"; }
    fs::path audit_folder() const { return work_ / "audit_trail"; }
    long recorded_frames() const { return raw_s16_frames(recording_path(), CHANNELS); }

    void prepare_fixtures(ScenarioResult& result) {
        result.signal = make_noise(SIGNAL_FRAMES, CHANNELS, 20240611, SIGNAL_RMS);
        result.filler_frames = FILLER_FRAMES;
        write_wav16(signal_path(), result.signal);
        const fs::path filler = work_ / "filler.wav";
        write_wav16(filler, make_tones(FILLER_FRAMES, {FILLER_TONE_LEFT_HZ, FILLER_TONE_RIGHT_HZ},
                                       FILLER_AMPLITUDE));
        fs::create_directories(audit_folder());
        write_settings(filler, audit_folder());
    }

    void start_recorder() {
        required_env("PULSE_SERVER");
        recorder_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"parec", "--device=velmora_out.monitor", "--rate=44100",
                                     "--channels=2", "--format=s16le", "--latency-msec=20"},
            recording_path(), work_ / "parec.log");
        const auto deadline = Clock::now() + 10s;
        while (recorded_frames() == 0) {
            if (Clock::now() > deadline || !recorder_->running()) {
                throw std::runtime_error("the recorder (parec) wrote nothing: " +
                                         file_tail(work_ / "parec.log", 1000));
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    void start_program() {
        required_env("DISPLAY");
        screen_.emplace();
        velmora_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{program_path_.string()}, work_ / "velmora.log",
            std::vector<std::string>{std::string("TZ=") + PROGRAM_TIME_ZONE});
        // The main window is the one titled "Velmora" that shows the START
        // DELAY button where the clicks will go (not the splash screen).
        const auto deadline = Clock::now() + WINDOW_TIMEOUT;
        for (;;) {
            const auto window = wait_for_window("Velmora", WINDOW_TIMEOUT);
            if (window) {
                window_ = *window;
                const auto face = screen_->pixel_at(window_.x + probe_.start_face_x,
                                                    window_.y + probe_.start_face_y);
                if (face && face->near(rgb_from_hex(READY_GREEN))) {
                    break;
                }
            }
            if (!velmora_->running() || Clock::now() > deadline) {
                throw std::runtime_error(
                    "no window \"Velmora\" with a START DELAY button appeared" +
                    (velmora_->running() ? std::string() : " (the program exited)"));
            }
            std::this_thread::sleep_for(100ms);
        }
        // The main window shows once the start-up sequence has started the audio;
        // let the stream settle before anything is measured.
        std::this_thread::sleep_for(1500ms);
    }

    // Waits until a button's probe pixel shows `colour` (or, with `wanted`
    // false, anything else) and returns what it showed last.
    std::optional<Rgb> watch_start_face(const char* colour, bool wanted) const {
        return screen_->wait_for_pixel(window_.x + probe_.start_face_x,
                                       window_.y + probe_.start_face_y, rgb_from_hex(colour),
                                       wanted, BUTTON_TIMEOUT);
    }
    std::optional<Rgb> watch_dump_face(const char* colour, bool wanted) const {
        return screen_->wait_for_pixel(window_.x + probe_.dump_face_x,
                                       window_.y + probe_.dump_face_y, rgb_from_hex(colour), wanted,
                                       BUTTON_TIMEOUT);
    }

    static void dump_by_dual_ctrl() {
        // The program polls the keyboard state every 30 ms: hold long enough to be seen.
        hold_keys({"Control_L", "Control_R"}, 200ms);
    }

    void run_cycle(DelayCycle& cycle, std::size_t dumps_so_far) {
        cycle.start_face_before =
            screen_->pixel_at(window_.x + probe_.start_face_x, window_.y + probe_.start_face_y);
        cycle.start_frame = recorded_frames();
        click_at(window_.x + window_.width / 2, window_.y + START_DELAY_CENTRE_Y);
        cycle.dump_face_after_click = watch_dump_face(BRIGHT_RED, true);
        // The two buttons repaint one after the other: wait for this one too.
        cycle.start_face_after_click = watch_start_face(READY_GREEN, false);
        save_screenshot(work_ / ("start-delay-" + std::to_string(dumps_so_far) + ".png"));

        const double filler_seconds = static_cast<double>(FILLER_FRAMES) / SAMPLE_RATE;
        sleep_for_seconds(FADE_SECONDS + filler_seconds + DELAYED_SECONDS_BEFORE_DUMP);

        cycle.dump_frame = recorded_frames();
        cycle.dump_time = std::chrono::system_clock::now();
        if (cycle.trigger == DumpTrigger::SpaceBar) {
            // No window manager hands out the focus: give it to the main window.
            focus_window(window_.id);
            press_key("space");
        } else {
            dump_by_dual_ctrl();
        }
        cycle.dump_face_after_dump = watch_dump_face(BRIGHT_RED, false);
        if (cycle.dump_face_after_dump &&
            cycle.dump_face_after_dump->near(rgb_from_hex(BRIGHT_RED))) {
            // The trigger did nothing: end the delay another way, so the next
            // cycle starts from live audio and is checked on its own.
            cycle.rescue_dump_frame = recorded_frames();
            dump_by_dual_ctrl();
            watch_dump_face(BRIGHT_RED, false);
        }
        cycle.start_face_after_dump = watch_start_face(READY_GREEN, true);

        std::this_thread::sleep_for(LIVE_TIME_AFTER_DUMP);
        cycle.audit_files = wait_for_audit_trail_files(audit_folder(), dumps_so_far);
    }

    const fs::path program_path_;
    const fs::path work_;
    const ButtonProbe probe_;
    WindowGeometry window_;
    std::optional<Screen> screen_;
    // Stopped in reverse order of start: player, program, recorder.
    std::unique_ptr<ChildProcess> recorder_;
    std::unique_ptr<ChildProcess> velmora_;
    std::unique_ptr<ChildProcess> player_;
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
    try {
        scenario.finish(result);
    } catch (const std::exception& e) {
        result.error += std::string(result.error.empty() ? "" : "; ") + e.what();
    }
    return result;
}

}  // namespace velmora::e2e
