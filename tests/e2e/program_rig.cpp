/*
 * Runs a desktop audio program end to end, with separate player, recorder and status-watching
 * processes around it. A signal goes from a WAV file through paplay into the sink velmora_in,
 * through the program to velmora_out, and from that sink's monitor into a raw file. The frame
 * count of that file is the common time line: clicks and player starts return it, so
 * start_recorder() has to come before them. start_program() sets the screen and window geometry
 * that the click and pixel methods rely on. The child processes leave their results as files in
 * the work folder, which the reading methods parse afresh on each call.
 */
#include "e2e/program_rig.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "controls/signal_colours.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int CHANNELS = 2;
// Waits for things the program does on its own; long, so slow builds pass.
constexpr auto WINDOW_TIMEOUT = 30s;
constexpr auto BUTTON_TIMEOUT = 3s;
constexpr auto AUDIT_TRAIL_TIMEOUT = 10s;
// The START DELAY button: 80 px high under a 10 px margin at the top of the window.
constexpr int START_DELAY_CENTRE_Y = 50;
// Real-time priority of the test's own players and recorders when asked for:
// the sound server's level, so only the program under test meets a fault.
constexpr char REAL_TIME_PRIORITY[] = "20";
// The pixels that the run reads, relative to the main window's top left.
constexpr int START_FACE_X = 25;  // inside the START DELAY button, clear of its text
constexpr int START_FACE_Y = 25;
constexpr int DUMP_FACE_X = 30;  // inside the DUMP button, clear of its texts
constexpr int DUMP_FACE_Y = 120;

// The audio libraries' probing of devices that a test machine lacks fills the
// program's output with lines that say nothing about the program.
bool is_device_probe_noise(const std::string& line) {
    return line.starts_with("ALSA lib ") || line.starts_with("Cannot connect to server") ||
           line.starts_with("jack server") || line.starts_with("JackShm");
}

// Filters first and cuts afterwards, so max_bytes counts kept text and probe noise cannot crowd
// out the useful lines. With 2500 kept bytes and a limit of 1000, the result starts at byte 1500,
// which may be in the middle of a line. A file that cannot be opened gives an empty string.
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

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error code keeps a missing or unreadable folder from throwing on opening: the loop then
    // has nothing to visit and the result is empty.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so sorting makes the results comparable between
    // calls.
    std::sort(names.begin(), names.end());
    return names;
}

std::string sound_server_control() {
    return required_env("VELMORA_SOUND_SERVER_CONTROL");
}

// Turns a non-zero exit into an exception, so a failed control command ends the scenario at its
// cause instead of in a later measurement. The message repeats the command's words, but not its
// output.
std::string run_checked(const std::vector<std::string>& argv) {
    const CommandResult result = run_command(argv, 20s);
    if (result.exit_code != 0) {
        std::string command;
        for (const std::string& word : argv) {
            command += word + " ";
        }
        throw std::runtime_error(command + "failed (exit " + std::to_string(result.exit_code) +
                                 ")");
    }
    return result.output;
}

}  // namespace

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as missing, since an empty path or server name would
    // fail later and less clearly.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run this test inside tests/harness/with-session.sh "
                                 "audio");
    }
    return value;
}

ProgramRig::ProgramRig(const fs::path& program, const fs::path& work_folder)
    : program_path_(program), work_(work_folder) {
    // Creates the work folder too, as the parent of the audit folder, so the WAV, log and
    // recording files have a place to go.
    fs::create_directories(audit_folder());
}

// The explicit resets give the same order as the reverse declaration order of the members, and
// keep it if someone rearranges those. The recorder goes last, so it still captures the output
// while the program is being stopped.
ProgramRig::~ProgramRig() {
    player_.reset();
    status_watch_.reset();
    program_.reset();
    recorder_.reset();
}

fs::path ProgramRig::write_filler(const Audio& filler) const {
    const fs::path filler_path = work_ / "filler.wav";
    write_wav16(filler_path, filler);
    return filler_path;
}

fs::path ProgramRig::settings_file() {
    // Requiring XDG_CONFIG_HOME, with no fallback to a home folder, keeps write_settings() from
    // overwriting the settings of whoever runs the test.
    return fs::path(required_env("XDG_CONFIG_HOME")) / "velmora" / "settings.ini";
}

std::map<std::string, std::string> ProgramRig::saved_settings() {
    std::map<std::string, std::string> values;
    std::ifstream in(settings_file());
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        // Section headers and other lines without an equals sign are skipped. The split is at the
        // first one, so "filler_file=/tmp/a=b.wav" gives the key "filler_file" and the value
        // "/tmp/a=b.wav". If a key occurs twice, the later line wins; a missing file gives an
        // empty map.
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

void ProgramRig::write_settings(const Audio& filler, const std::string& source_application) {
    const fs::path filler_path = write_filler(filler);
    const fs::path folder = settings_file().parent_path();
    fs::create_directories(folder);
    // Truncating drops all earlier settings, so nothing that a previous run of the program saved
    // carries over.
    std::ofstream out(settings_file(), std::ios::trunc);
    out << "[Settings]\n"
        << "input_device=Monitor of velmora_in\n"
        << "output_device=velmora_out\n"
        << "filler_file=" << filler_path.string() << "\n"
        << "input_mode=" << (source_application.empty() ? "device" : "application") << "\n"
        << "source_pid=0\n"
        << "source_process_name=" << source_application << "\n"
        << "audit_trail_folder=" << audit_folder().string() << "\n";
    // Flushing here brings out a failed open or a full disk before the program starts on
    // incomplete settings.
    if (!out.flush()) {
        throw std::runtime_error("cannot write the settings file in " + folder.string());
    }
}

// Puts the priority command in front, so {"paplay", ...} becomes "chrt -f 20 paplay ...". An empty
// list gives just the three chrt words, which start_recorder() passes on as a prefix for parec.
std::vector<std::string> ProgramRig::with_priority(std::vector<std::string> argv) const {
    if (real_time_) {
        argv.insert(argv.begin(), {"chrt", "-f", REAL_TIME_PRIORITY});
    }
    return argv;
}

void ProgramRig::start_recorder() {
    required_env("PULSE_SERVER");
    // The old recorder has to stop before recording_path_ changes, because recorded_frames() and
    // stop_recorder() look only at the current path.
    recorder_.reset();
    // A new number for each recording ("output-1.raw", then "output-2.raw") makes the frame count
    // start from zero and leaves earlier recordings in the work folder.
    recording_path_ = work_ / ("output-" + std::to_string(++recordings_) + ".raw");
    recorder_ = start_monitor_recording("velmora_out", with_priority({}), recording_path_,
                                        work_ / "parec.log");
}

std::unique_ptr<ChildProcess> start_monitor_recording(const std::string& sink,
                                                      std::vector<std::string> command,
                                                      const fs::path& path, const fs::path& log) {
    // parec loses its last second when stopped unless it is given a latency.
    // WirePlumber moves a recorder of a sink's monitor along when the default
    // sink changes (a scenario does that); the recorder must stay where it is.
    command.insert(command.end(),
                   {"parec", "--device=" + sink + ".monitor", "--rate=44100", "--channels=2",
                    "--format=s16le", "--latency-msec=20", "--property=node.dont-reconnect=true"});
    auto recorder = std::make_unique<ChildProcess>(command, path, log);
    const auto deadline = Clock::now() + 10s;
    // A running process does not yet prove that audio is arriving; the first whole frame in the
    // file does. If parec exits early, the loop throws at once instead of using up the 10 s.
    while (raw_s16_frames(path, CHANNELS) == 0) {
        if (Clock::now() > deadline || !recorder->running()) {
            throw std::runtime_error("the recorder of " + sink +
                                     " wrote nothing: " + file_tail(log, 1000));
        }
        std::this_thread::sleep_for(10ms);
    }
    return recorder;
}

// Positions are frames from the start of the current recording, at 44100 a second, so 88200 means
// two seconds in. They lose their meaning once start_recorder() begins a new file.
long ProgramRig::recorded_frames() const {
    return raw_s16_frames(recording_path_, CHANNELS);
}

Audio ProgramRig::stop_recorder() {
    // Stop the recorder before reading, so that the file no longer grows and holds what parec
    // wrote on its way out.
    recorder_.reset();
    return read_raw_s16(recording_path_, CHANNELS);
}

void ProgramRig::start_program(std::vector<std::string> extra_environment) {
    required_env("DISPLAY");
    if (watch_status_) {
        required_env("DBUS_SESSION_BUS_ADDRESS");
        // Onto the accessibility bus, where a screen reader finds its texts.
        extra_environment.push_back("NO_AT_BRIDGE=0");
    }
    // Has to exist before the loop below, since start_face() dereferences it.
    screen_.emplace();
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{program_path_.string()},
                                              work_ / "velmora.log", extra_environment);
    // The main window is the one titled "Velmora" that shows the START
    // DELAY button where the clicks will go (not the splash screen).
    const auto deadline = Clock::now() + WINDOW_TIMEOUT;
    for (;;) {
        const auto window = wait_for_window("Velmora", WINDOW_TIMEOUT);
        if (window) {
            // The geometry is taken here and not refreshed later: all clicks and pixel reads add
            // their offsets to it, so the window has to stay in place during a scenario.
            window_ = *window;
            const auto face = start_face();
            if (face && face->near(rgb_from_hex(READY_GREEN))) {
                break;
            }
        }
        if (!program_->running() || Clock::now() > deadline) {
            throw std::runtime_error(
                "no window \"Velmora\" with a START DELAY button appeared" +
                (program_->running() ? std::string() : " (the program exited)"));
        }
        std::this_thread::sleep_for(100ms);
    }
    if (watch_status_) {
        start_status_watch();
    }
    // The main window shows once the start-up sequence has started the audio;
    // let the stream settle before anything is measured.
    std::this_thread::sleep_for(1500ms);
}

void ProgramRig::start_status_watch() {
    // The watcher's output goes to status.txt, which status_history() parses while the watcher is
    // still running.
    status_watch_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", VELMORA_E2E_DIR "/status_watch.py", "velmora",
                                 "Audio ", "Initializing", "Ready.",
                                 "Waiting for the sound server"},
        work_ / "status.txt", work_ / "status_watch.log");
}

pid_t ProgramRig::program_pid() const {
    return program_ ? program_->pid() : -1;
}

bool ProgramRig::program_running() {
    return program_ && program_->running();
}

// Leaves the recorder and player running, so a scenario can record across a restart. watch_status_
// stays set as well, and the next start_program() starts a new watcher.
void ProgramRig::stop_program() {
    status_watch_.reset();
    program_.reset();
}

long ProgramRig::start_player(const Audio& signal, const std::string& name) {
    // The old player goes first, because the same name means the same WAV file, which is about to
    // be rewritten under it.
    player_.reset();
    const fs::path file = work_ / (name + ".wav");
    write_wav16(file, signal);
    // Read before paplay is launched, so the returned frame is a lower bound: the signal shows up
    // in the recording after it, later by the start-up time and the latency of the whole path.
    const long frame = recorded_frames();
    player_ = std::make_unique<ChildProcess>(
        with_priority({"paplay", "--device=velmora_in", file.string()}), work_ / "paplay.log");
    return frame;
}

void ProgramRig::stop_player() {
    player_.reset();
}

bool ProgramRig::player_running() {
    return player_ && player_->running();
}

std::optional<Rgb> ProgramRig::start_face() const {
    // Converts window offsets to screen positions: with the window at (100, 50), this reads the
    // pixel at (125, 75). Needs start_program() to have run, as do the other pixel methods.
    return screen_->pixel_at(window_.x + START_FACE_X, window_.y + START_FACE_Y);
}

std::optional<Rgb> ProgramRig::dump_face() const {
    return screen_->pixel_at(window_.x + DUMP_FACE_X, window_.y + DUMP_FACE_Y);
}

std::optional<Rgb> ProgramRig::watch_start_face(const char* colour, bool wanted) const {
    return screen_->wait_for_pixel(window_.x + START_FACE_X, window_.y + START_FACE_Y,
                                   rgb_from_hex(colour), wanted, BUTTON_TIMEOUT);
}

std::optional<Rgb> ProgramRig::watch_dump_face(const char* colour, bool wanted,
                                               std::chrono::milliseconds timeout) const {
    return screen_->wait_for_pixel(window_.x + DUMP_FACE_X, window_.y + DUMP_FACE_Y,
                                   rgb_from_hex(colour), wanted, timeout);
}

std::optional<Rgb> ProgramRig::watch_dump_face(const char* colour, bool wanted) const {
    return watch_dump_face(colour, wanted, BUTTON_TIMEOUT);
}

void ProgramRig::save_screenshot(const std::string& name) const {
    // The namespace is needed: the bare name would find this member, and the path converts to a
    // string, so the method would call itself.
    e2e::save_screenshot(work_ / (name + ".png"));
}

long ProgramRig::click_start_delay() {
    // Taken before the click, so everything recorded up to this frame is certain to predate it.
    const long frame = recorded_frames();
    click_at(window_.x + window_.width / 2, window_.y + START_DELAY_CENTRE_Y);
    return frame;
}

void ProgramRig::dump_by_space_bar() {
    // No window manager hands out the focus: give it to the main window.
    focus_window(window_.id);
    press_key("space");
}

void ProgramRig::dump_by_dual_ctrl() {
    // The program polls the keyboard state every 30 ms: hold long enough to be seen.
    hold_keys({"Control_L", "Control_R"}, 200ms);
}

std::vector<StatusText> ProgramRig::status_history() const {
    std::vector<StatusText> history;
    std::ifstream in(work_ / "status.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Each line is a time in seconds, a space and the text, split at the first space: "12.5
        // Audio stream active" gives 12.5 s and "Audio stream active". The seconds are taken as
        // counted from the steady clock's epoch, which is what lets wait_for_status() compare them
        // with times from Clock::now(). A line with no space yet is skipped.
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const double seconds = std::strtod(line.substr(0, space).c_str(), nullptr);
        history.push_back({SteadyTime(std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(seconds))),
                           line.substr(space + 1)});
    }
    return history;
}

std::optional<StatusText> ProgramRig::wait_for_status(const std::string& prefix, SteadyTime since,
                                                      std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The history is scanned in file order before the deadline is checked, so even a zero
        // timeout gets one full look. A matching text that appeared before `since` does not count,
        // even if it is still showing.
        for (const StatusText& status : status_history()) {
            if (status.seen >= since && status.text.starts_with(prefix)) {
                return status;
            }
        }
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<std::string> ProgramRig::audit_trail_names() const {
    std::vector<std::string> names = folder_entries(audit_folder());
    // Keeps only finished-looking names such as "DUMP_x.wav"; anything else in the folder can be
    // seen through audit_folder_entries().
    std::erase_if(names, [](const std::string& name) {
        return !(name.starts_with("DUMP_") && name.ends_with(".wav"));
    });
    return names;
}

std::vector<std::string> ProgramRig::wait_for_audit_trail_files(std::size_t count) const {
    const auto deadline = Clock::now() + AUDIT_TRAIL_TIMEOUT;
    std::vector<std::string> names = audit_trail_names();
    while (names.size() < count && Clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        names = audit_trail_names();
    }
    // A second file from the same DUMP would show up now, if ever.
    std::this_thread::sleep_for(500ms);
    // Lists the folder again after the pause, so the result can hold more than `count` names, or
    // fewer after a timeout. Callers have to check the size themselves.
    return audit_trail_names();
}

std::vector<std::string> ProgramRig::audit_folder_entries() const {
    return folder_entries(audit_folder());
}

std::string ProgramRig::program_log_tail(std::size_t max_bytes) const {
    return file_tail(work_ / "velmora.log", max_bytes);
}

namespace sound_server {

std::string name() {
    return required_env("VELMORA_SOUND_SERVER");
}

bool is_pipewire() {
    return name() == "pipewire";
}

double faithful_copy_score() {
    // Any server name other than "pipewire" gets the stricter 0.99.
    return is_pipewire() ? 0.95 : 0.99;
}

void kill() {
    run_checked({sound_server_control(), "kill"});
}

void start() {
    run_checked({sound_server_control(), "start"});
}

void raise_to_real_time() {
    run_checked({sound_server_control(), "realtime"});
}

std::optional<int> sink_module(const std::string& sink) {
    // "<index>\tmodule-null-sink\tsink_name=<sink> ..." (or module-remap-sink)
    std::istringstream lines(run_checked({"pactl", "list", "short", "modules"}));
    std::string line;
    while (std::getline(lines, line)) {
        // Starting the match at "-sink" covers both module kinds, and the space after the name
        // keeps "velmora_in" from matching "velmora_in2".
        if (line.find("-sink\tsink_name=" + sink + " ") != std::string::npos) {
            // Conversion stops at the tab after the index, so a line starting
            // "23\tmodule-null-sink" gives 23.
            return std::stoi(line);
        }
    }
    return std::nullopt;
}

void unload_module(int index) {
    run_checked({"pactl", "unload-module", std::to_string(index)});
}

void add_sink(const std::string& sink) {
    run_checked({sound_server_control(), "add-sink", sink});
}

void set_defaults(const std::string& sink, const std::string& source) {
    // If this command fails it throws, and the default source is left as it was.
    run_checked({"pactl", "set-default-sink", sink});
    run_checked({"pactl", "set-default-source", source});
}

}  // namespace sound_server
}  // namespace velmora::e2e
