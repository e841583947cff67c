/*
 * Moves the session's settings between memory and a store of named text values, and checks what
 * comes back before it is used. load_settings reads through one ValueReader, which remembers
 * across the reads whether one failed and whether one was stored; these two flags choose the text
 * returned at the end. Unusable text is replaced rather than reported to the caller: a bad process
 * id becomes 0, an unknown input mode becomes the device mode. Saving goes through
 * settings_values, which builds the whole list for a single write.
 */
#include "session/settings_persistence.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include "session/text_trim.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

using platform::SettingRead;
using platform::SettingStatus;

// An empty value counts as stored, which keeps a cleared setting apart from one that was never
// saved.
bool is_stored(const SettingRead& read) {
    return read.status == SettingStatus::Present || read.status == SettingStatus::ValueEmpty;
}

// Reads one value; a store that cannot be read counts as "not stored" and is
// remembered, so the other values are still tried.
struct ValueReader {
    // Held by reference, so the store must outlive the reader.
    const platform::SettingsStore& store;
    bool read_failed = false;
    bool any_stored = false;

    std::optional<std::string> operator()(std::string_view name) {
        try {
            const SettingRead read = store.read(name);
            if (!is_stored(read)) {
                return std::nullopt;
            }
            any_stored = true;
            return read.text;
        } catch (const std::exception&) {
            read_failed = true;
            return std::nullopt;
        }
    }
};

void load_audit_trail_folder(const std::optional<std::string>& stored, SessionSettings& settings,
                             const DefaultFolder& default_folder) {
    if (!stored) {
        settings.audit_trail_folder = default_folder();
        return;
    }
    const std::string folder = trim_whitespace(*stored);
    // Blank text leaves the folder already in settings as it is, unlike a missing value, which
    // gets the default. If the folder is empty at the next save, settings_values writes the
    // default in its place.
    if (folder.empty()) {
        return;
    }
    if (!std::filesystem::path(folder).is_absolute()) {
        // A relative path would land wherever the program was started: never usable.
        app_log().warning("Saved Audit Trail folder is not an absolute path, using default: %s",
                          folder);
        settings.audit_trail_folder = default_folder();
        return;
    }
    // A missing folder (a share not yet mounted, a drive unplugged) is kept as
    // the user's choice; the window uses a stand-in for this run only.
    settings.audit_trail_folder = folder;
    // The result decides only whether a warning is logged; the setting itself keeps the missing
    // folder.
    if (!audit_trail_folder_usable(folder)) {
        app_log().warning("Saved Audit Trail folder missing, using the default for this run: %s",
                          folder);
    }
}

}  // namespace

bool audit_trail_folder_usable(const std::string& path) {
    const std::filesystem::path folder(path);
    std::error_code error;
    // A relative path fails before the disk is asked. The error_code overload makes a missing or
    // unreachable folder return false instead of throwing.
    return folder.is_absolute() && std::filesystem::is_directory(folder, error);
}

// Gives 0 for text that is not wholly one integer in the range of int. " +42 " gives 42, while
// "12a" stops at the a and gives 0, as do empty text and 3000000000, which fits long long but not
// a 32-bit int. A negative number such as -5 is passed through.
int parse_source_pid(std::string_view text) {
    const std::string trimmed = trim_whitespace(text);
    std::string_view digits = trimmed;
    // std::from_chars takes a minus sign but no plus, so one plus is removed by hand. The check
    // for a minus after it keeps "+-5" from being read as -5.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        if (digits.starts_with('-')) {
            return 0;
        }
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() ||
        value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

std::string validated_input_mode(const std::string& mode,
                                 const LoopbackSupported& loopback_supported) {
    if (mode != INPUT_MODE_DEVICE && mode != INPUT_MODE_APPLICATION && mode != INPUT_MODE_ALL_PC) {
        return std::string(INPUT_MODE_DEVICE);
    }
    // The support query is made just for the two loopback modes, so a plain device setup does not
    // depend on its answer.
    if (mode != INPUT_MODE_DEVICE && !loopback_supported()) {
        return std::string(INPUT_MODE_DEVICE);
    }
    return mode;
}

std::optional<std::string> load_settings(const platform::SettingsStore& store,
                                         SessionSettings& settings,
                                         const DefaultFolder& default_folder,
                                         const LoopbackSupported& loopback_supported) {
    ValueReader read{store};
    try {
        // The two device names and the filler file keep their earlier value when nothing is
        // stored; the input mode and the source fields fall back to a default instead.
        if (auto value = read(SETTING_INPUT_DEVICE)) {
            settings.saved_input_name = std::move(*value);
        }
        if (auto value = read(SETTING_OUTPUT_DEVICE)) {
            settings.saved_output_name = std::move(*value);
        }
        if (auto value = read(SETTING_FILLER_FILE)) {
            settings.filler_file_path = std::move(*value);
        }
        settings.input_mode = read(SETTING_INPUT_MODE).value_or(std::string(INPUT_MODE_DEVICE));
        settings.source_pid = parse_source_pid(read(SETTING_SOURCE_PID).value_or(""));
        settings.source_process_name = read(SETTING_SOURCE_PROCESS_NAME).value_or("");
        settings.source_process_script = read(SETTING_SOURCE_PROCESS_SCRIPT).value_or("");
        load_audit_trail_folder(read(SETTING_AUDIT_TRAIL_FOLDER), settings, default_folder);
        // Checked last: if the support query throws, the other values have already been loaded.
        settings.input_mode = validated_input_mode(settings.input_mode, loopback_supported);
    } catch (const std::exception&) {
        // Only the two helpers asked of the system are left to fail here.
        return std::string(SETTINGS_READ_ERROR_TEXT);
    }
    // A failed read outranks an empty store: if one read failed and the others found nothing, the
    // answer is the read error, since the unread value may exist. Either way, settings already
    // holds what could be read.
    if (read.read_failed) {
        return std::string(SETTINGS_READ_ERROR_TEXT);
    }
    if (!read.any_stored) {
        return std::string(NO_SAVED_SETTINGS_TEXT);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> settings_values(
    const SessionSettings& settings, const DefaultFolder& default_folder) {
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back(SETTING_INPUT_DEVICE, settings.saved_input_name);
    values.emplace_back(SETTING_OUTPUT_DEVICE, settings.saved_output_name);
    // An unset filler file is left out of the list rather than written as empty text.
    if (settings.filler_file_path) {
        values.emplace_back(SETTING_FILLER_FILE, *settings.filler_file_path);
    }
    values.emplace_back(SETTING_INPUT_MODE, settings.input_mode);
    values.emplace_back(SETTING_SOURCE_PID, std::to_string(settings.source_pid));
    values.emplace_back(SETTING_SOURCE_PROCESS_NAME, settings.source_process_name);
    values.emplace_back(SETTING_SOURCE_PROCESS_SCRIPT, settings.source_process_script);
    values.emplace_back(SETTING_AUDIT_TRAIL_FOLDER, settings.audit_trail_folder.empty()
                                                        ? default_folder()
                                                        : settings.audit_trail_folder);
    return values;
}

// An exception from the store reaches the caller here, unlike in write_reset_settings.
void save_settings(const platform::SettingsStore& store, const SessionSettings& settings,
                   const DefaultFolder& default_folder) {
    store.write(settings_values(settings, default_folder));
}

std::string save_settings_error_message(std::string_view error_text) {
    return "Could not save settings to the settings file.\nYour changes may not be remembered.\n\n"
           "Error: " +
           std::string(error_text);
}

void clear_settings(SessionSettings& settings, const DefaultFolder& default_folder) {
    // Assigning a fresh object resets the fields together, so a field added later is covered too;
    // the folder then needs its default, which is computed at run time.
    settings = SessionSettings{};
    settings.audit_trail_folder = default_folder();
}

void write_reset_settings(const platform::SettingsStore& store,
                          const std::string& audit_trail_folder) noexcept {
    // The strings are built inside the try as well, because an exception leaving a noexcept
    // function ends the program through std::terminate. Read back as empty text, the mode becomes
    // the device mode and the process id 0.
    try {
        store.write({{std::string(SETTING_INPUT_DEVICE), ""},
                     {std::string(SETTING_OUTPUT_DEVICE), ""},
                     {std::string(SETTING_FILLER_FILE), ""},
                     {std::string(SETTING_INPUT_MODE), ""},
                     {std::string(SETTING_SOURCE_PID), ""},
                     {std::string(SETTING_SOURCE_PROCESS_NAME), ""},
                     {std::string(SETTING_SOURCE_PROCESS_SCRIPT), ""},
                     {std::string(SETTING_AUDIT_TRAIL_FOLDER), audit_trail_folder}});
    } catch (...) {
        // Reset Defaults has already cleared the configuration in use; a store
        // that cannot be written changes nothing the user can act on here.
    }
}

}  // namespace velmora
