// The Settings dialog of the running program, worked from outside as a user
// would: its buttons clicked where the screen shows them, a device picked in
// its lists, a path typed into the file and folder choosers it opens. The
// controls are found through the accessibility bus (window_controls.py), so
// the program must have been started with it on (ProgramRig::watch_status_line).
#pragma once

#include <filesystem>
#include <string>

namespace velmora::e2e::settings_window {

// Clicks Settings on the main window and waits for the dialog.
void open();
// Clicks its Close button and waits for it to go.
void close();
bool is_open();

// Picks the device named `device` in the input (or output) list; the entry
// picked, with its signal tag when it has one.
std::string pick_input_device(const std::string& device);
std::string pick_output_device(const std::string& device);

// Chooses the filler file (or the Audit Trail folder) in the chooser that its
// button opens, by typing the path, and waits for the chooser to go.
void choose_filler(const std::filesystem::path& file);
void choose_audit_folder(const std::filesystem::path& folder);

void save();

}  // namespace velmora::e2e::settings_window
