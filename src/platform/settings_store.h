// The program's settings: named text values in the group "Settings" of
// velmora/settings.ini under the user's configuration folder. A read tells a
// missing store, a missing value and an empty value apart; every write replaces
// the file atomically, so a crash or a full disk never leaves half a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

// The store could not be read or written; what() is a sentence for the user.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class SettingStatus {
    KeyMissing,    // no settings file, or no "Settings" group in it
    ValueMissing,  // the group exists, the value does not
    ValueEmpty,    // the value exists and is the empty text
    Present,       // the value exists and is not empty
};

struct SettingRead {
    SettingStatus status = SettingStatus::KeyMissing;
    std::string text;  // the stored text; empty unless status is Present

    bool present() const { return status == SettingStatus::Present; }
};

class SettingsStore {
  public:
    static constexpr std::string_view GROUP = "Settings";
    // The largest settings file that is read; a real one has a few hundred bytes.
    static constexpr std::size_t MAX_FILE_BYTES = 1024 * 1024;

    // The user's store: $XDG_CONFIG_HOME/velmora/settings.ini, with ~/.config in place
    // of an unset or relative XDG_CONFIG_HOME. Throws SettingsError when no home folder
    // is known.
    static SettingsStore for_user();

    explicit SettingsStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // Throws SettingsError when the file exists but cannot be read, is not a
    // regular file (a FIFO, a device, also behind a symbolic link) or is larger
    // than MAX_FILE_BYTES.
    SettingRead read(std::string_view name) const;

    // Writes one value, or several in one replacement of the file (all or none).
    // Other values, groups and comments in the file are kept. Throws SettingsError when
    // the file cannot be written or the existing file cannot be read (it is then
    // left as it is), std::invalid_argument for an unusable name.
    void write(std::string_view name, std::string_view value) const;
    void write(const std::vector<std::pair<std::string, std::string>>& values) const;

  private:
    std::filesystem::path file_;
};

}  // namespace velmora::platform
