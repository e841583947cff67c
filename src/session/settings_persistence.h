// The user's configuration as it outlives the process: eight named text values
// in the settings store. Loading reads every value on its own, so one missing
// or unreadable value never costs the others; saving writes them all at once;
// Reset Defaults clears them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings_store.h"
#include "session/app_constants.h"

namespace velmora {

// Value names, in the order in which they are written.
inline constexpr std::string_view SETTING_INPUT_DEVICE = "input_device";
inline constexpr std::string_view SETTING_OUTPUT_DEVICE = "output_device";
inline constexpr std::string_view SETTING_FILLER_FILE = "filler_file";
inline constexpr std::string_view SETTING_INPUT_MODE = "input_mode";
inline constexpr std::string_view SETTING_SOURCE_PID = "source_pid";
inline constexpr std::string_view SETTING_SOURCE_PROCESS_NAME = "source_process_name";
// What an interpreter source runs (its script or jar): with the name, enough to
// find the same program again after it restarts. Files written before it was
// kept lack it, which leaves the executable name alone to find the program.
inline constexpr std::string_view SETTING_SOURCE_PROCESS_SCRIPT = "source_process_script";
inline constexpr std::string_view SETTING_AUDIT_TRAIL_FOLDER = "audit_trail_folder";

inline constexpr std::string_view NO_SAVED_SETTINGS_TEXT =
    "No saved settings found. Using defaults.";
inline constexpr std::string_view SETTINGS_READ_ERROR_TEXT = "Could not read the settings file.";
inline constexpr std::string_view SETTINGS_RESET_TEXT =
    "Settings reset. Please re-configure audio.";
inline constexpr std::string_view SAVE_SETTINGS_ERROR_TITLE = "Save Settings Error";

// The main window's fields that the settings mirror.
struct SessionSettings {
    std::string saved_input_name;
    std::string saved_output_name;
    std::optional<std::string> filler_file_path;  // none: no filler path known
    std::string input_mode = std::string(INPUT_MODE_DEVICE);
    int source_pid = 0;  // 0: no source application
    std::string source_process_name;
    std::string source_process_script;
    std::string audit_trail_folder;

    bool operator==(const SessionSettings&) const = default;
};

// The default Audit Trail folder, asked anew whenever it is needed.
using DefaultFolder = std::function<std::string()>;
// Whether this system can capture one application's audio; asked only for a loopback mode.
using LoopbackSupported = std::function<bool()>;

// A stored process id: surrounding white space and a sign are accepted; blank
// text, a fraction, letters or a number beyond the range of process ids give 0.
int parse_source_pid(std::string_view text);

// One of the three input modes (exact, case-sensitive), else "device"; a
// loopback mode becomes "device" as well when the system cannot capture.
std::string validated_input_mode(const std::string& mode,
                                 const LoopbackSupported& loopback_supported);

// Whether an Audit Trail folder can be written into now: an absolute path of an
// existing folder.
bool audit_trail_folder_usable(const std::string& path);

// Reads the eight values into `settings`; a value that is not stored leaves
// its field at its default. Returns the status text to show, if any: "No saved
// settings found. Using defaults." when none of the values is stored, "Could
// not read the settings file." when the store could not be read. A stored
// Audit Trail folder that is a relative path is logged and replaced by the
// default; an absolute one that is missing is logged and kept (the caller
// decides what stands in for it this run). Never throws.
std::optional<std::string> load_settings(const platform::SettingsStore& store,
                                         SessionSettings& settings,
                                         const DefaultFolder& default_folder,
                                         const LoopbackSupported& loopback_supported);

// The values that a save writes, in order; the filler path is left out while
// none is known, so the one stored earlier stays.
std::vector<std::pair<std::string, std::string>> settings_values(
    const SessionSettings& settings, const DefaultFolder& default_folder);

// Writes the values in one replacement of the store. Throws
// platform::SettingsError when the store cannot be written.
void save_settings(const platform::SettingsStore& store, const SessionSettings& settings,
                   const DefaultFolder& default_folder);

// The text of the "Save Settings Error" box for a failed save.
std::string save_settings_error_message(std::string_view error_text);

// Reset Defaults: clears the fields (the Audit Trail folder becomes the default folder).
void clear_settings(SessionSettings& settings, const DefaultFolder& default_folder);

// Stores the cleared configuration: the empty text in seven values and the
// Audit Trail folder. A store that cannot be written is ignored.
void write_reset_settings(const platform::SettingsStore& store,
                          const std::string& audit_trail_folder) noexcept;

}  // namespace velmora
