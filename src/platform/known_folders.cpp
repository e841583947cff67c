/*
 * Works out each folder by trying sources in order of preference and falling back when one gives
 * nothing usable. Environment variables count only when absolute, and the home folder found first
 * feeds the defaults built below it. An empty string means "not known" throughout and passes
 * through the path joining unchanged, so one missing piece makes the whole result empty. The
 * desktop folder also goes through a small parser for the user-dirs text.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace velmora::platform {
namespace {

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// An environment variable that names an absolute path; anything else counts as unset,
// so a stray relative value never resolves against the working folder.
std::string absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // The null test must come first, as a string view cannot be made from a null pointer.
    if (value == nullptr || !is_absolute(value)) {
        return {};
    }
    return value;
}

std::string join(const std::string& folder, std::string_view leaf) {
    // Without this, an unknown home would turn "Desktop" into "/Desktop", a real but wrong path.
    if (folder.empty()) {
        return {};
    }
    std::string joined = folder;
    if (joined.back() != '/') {
        joined += '/';
    }
    joined += leaf;
    return joined;
}

std::string home_from_password_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, and the buffer then gets 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null, so
    // both are tested. The strings of the entry lie in `buffer`, which is why the folder is
    // returned as a copy.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || !is_absolute(found->pw_dir)) {
        return {};
    }
    return found->pw_dir;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The text between the double quotes of a user-dirs value, with backslash escapes undone.
bool unquote(std::string_view value, std::string& out) {
    // Only a double-quoted value is accepted. Text after the closing quote is ignored, and a
    // missing closing quote gives false, with `out` then holding a partial text not to be used.
    if (value.size() < 2 || value.front() != '"') {
        return false;
    }
    out.clear();
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
        } else if (c == '"') {
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

}  // namespace

std::string home_folder() {
    std::string home = absolute_env("HOME");
    return home.empty() ? home_from_password_database() : home;
}

std::string parse_user_dirs_desktop(std::string_view user_dirs_text, const std::string& home) {
    constexpr std::string_view key = "XDG_DESKTOP_DIR";
    std::string result;
    std::istringstream lines{std::string(user_dirs_text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string entry = trim(line);
        if (entry.rfind(key, 0) != 0) {
            continue;
        }
        std::string_view rest = std::string_view(entry).substr(key.size());
        const auto equals = rest.find_first_not_of(" \t");
        // The next non-blank character after the key must be "=", so a longer name such as
        // "XDG_DESKTOP_DIRS" is passed over.
        if (equals == std::string_view::npos || rest[equals] != '=') {
            continue;
        }
        std::string path;
        if (!unquote(trim(rest.substr(equals + 1)), path)) {
            continue;
        }
        constexpr std::string_view home_var = "$HOME";
        // "$HOME" must be the whole path or be followed by "/". With the home "/home/u",
        // "$HOME/Desk" becomes "/home/u/Desk", while "$HOMES/Desk" is left alone and then counts
        // as relative.
        if (path.rfind(home_var, 0) == 0 &&
            (path.size() == home_var.size() || path[home_var.size()] == '/')) {
            if (home.empty()) {
                // This entry still overrides the earlier ones, so their result is cleared rather
                // than kept.
                result.clear();
                continue;
            }
            path = home + path.substr(home_var.size());
        }
        // The last valid entry wins, as when the file is sourced by a shell.
        result = is_absolute(path) ? path : std::string{};
    }
    // Drops trailing slashes but leaves a bare "/" intact.
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

std::string desktop_folder() {
    const std::string home = home_folder();
    std::string config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty()) {
        config = join(home, ".config");
    }
    if (!config.empty()) {
        std::ifstream file(join(config, "user-dirs.dirs"));
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            std::string desktop = parse_user_dirs_desktop(text.str(), home);
            if (!desktop.empty()) {
                return desktop;
            }
        }
    }
    // Reached when the file is missing or names no usable desktop; still empty when the home is
    // unknown.
    return join(home, "Desktop");
}

std::string local_app_data_folder() {
    std::string state = absolute_env("XDG_STATE_HOME");
    return state.empty() ? join(home_folder(), ".local/state") : state;
}

}  // namespace velmora::platform
