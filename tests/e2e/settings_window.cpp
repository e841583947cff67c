#include "e2e/settings_window.h"

#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/desktop.h"

namespace velmora::e2e::settings_window {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program's name on the accessibility bus and the titles of its windows.
constexpr char PROGRAM[] = "velmora";
constexpr char MAIN_WINDOW[] = "Velmora";
constexpr char SETTINGS[] = "Settings";
constexpr char FILE_CHOOSER[] = "Select an audio file";
constexpr char FOLDER_CHOOSER[] = "Choose Audit Trail folder";
constexpr char BUTTON[] = "push button";
// The device lists are the showing combo boxes of the dialog, input first.
constexpr char INPUT_LIST[] = "1";
constexpr char OUTPUT_LIST[] = "2";
// A dialog opens, and a chooser reads its folder, in well under this.
constexpr auto WINDOW_TIMEOUT = 10s;
// A device pick restarts the audio before the dialog answers again.
constexpr auto CONTROL_TIMEOUT = 30s;

std::string controls(const std::string& window, const std::vector<std::string>& command) {
    std::vector<std::string> argv{"/usr/bin/python3", VELMORA_E2E_DIR "/window_controls.py",
                                  PROGRAM, window};
    argv.insert(argv.end(), command.begin(), command.end());
    const CommandResult result = run_command(argv, CONTROL_TIMEOUT);
    if (result.exit_code != 0) {
        std::string what;
        for (const std::string& word : command) {
            what += " " + word;
        }
        throw std::runtime_error("cannot" + what + " in the window \"" + window +
                                 "\" (window_controls.py exit " + std::to_string(result.exit_code) +
                                 ")");
    }
    std::string output = result.output;
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

void click_button(const std::string& window, const std::string& name) {
    std::istringstream centre(controls(window, {"locate", BUTTON, name}));
    int x = 0;
    int y = 0;
    if (!(centre >> x >> y)) {
        throw std::runtime_error("no position for the button " + name);
    }
    click_at(x, y);
}

WindowGeometry wait_for(const std::string& title) {
    const auto window = wait_for_window(title, WINDOW_TIMEOUT);
    if (!window) {
        throw std::runtime_error("no window \"" + title + "\" appeared");
    }
    return *window;
}

void wait_until_gone(const std::string& title) {
    const auto deadline = Clock::now() + WINDOW_TIMEOUT;
    while (wait_for_window(title, 0ms)) {
        if (Clock::now() > deadline) {
            throw std::runtime_error("the window \"" + title + "\" stays open");
        }
        std::this_thread::sleep_for(100ms);
    }
}

// The GTK chooser takes a typed path in its location field (Ctrl+L) and
// accepts it with Enter. The path is set in one go: typed key by key, the
// field's completion would insert text between the keys.
void choose_in(const std::string& title, const std::string& button,
               const std::filesystem::path& path) {
    click_button(SETTINGS, button);
    focus_window(wait_for(title).id);
    press_key("ctrl+l");
    controls(title, {"set-text", path.string()});
    press_key("Return");
    wait_until_gone(title);
}

}  // namespace

void open() {
    click_button(MAIN_WINDOW, SETTINGS);
    wait_for(SETTINGS);
}

void close() {
    click_button(SETTINGS, "Close");
    wait_until_gone(SETTINGS);
}

bool is_open() {
    return wait_for_window(SETTINGS, 0ms).has_value();
}

std::string pick_input_device(const std::string& device) {
    return controls(SETTINGS, {"select", INPUT_LIST, device});
}

std::string pick_output_device(const std::string& device) {
    return controls(SETTINGS, {"select", OUTPUT_LIST, device});
}

void choose_filler(const std::filesystem::path& file) {
    choose_in(FILE_CHOOSER, "Select File\u2026", file);
}

void choose_audit_folder(const std::filesystem::path& folder) {
    choose_in(FOLDER_CHOOSER, "Choose Folder\u2026", folder);
}

void save() {
    click_button(SETTINGS, "Save");
}

}  // namespace velmora::e2e::settings_window
