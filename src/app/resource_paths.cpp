/*
 * Tests candidate folders on disk in order and creates one only when neither desktop exists. The
 * checks and the creation use error codes, so a file system error counts as "no such folder" and
 * leads to the next choice.
 */
#include "app/resource_paths.h"

#include <filesystem>
#include <system_error>

#include "platform/known_folders.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

bool is_existing_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

std::string _windows_desktop_folder() {
    return platform::desktop_folder();
}

std::string default_audit_trail_folder_from(const std::string& desktop, const std::string& home) {
    if (is_existing_folder(desktop)) {
        return desktop;
    }
    if (home.empty()) {
        return {};
    }
    const std::string home_desktop = (fs::path(home) / "Desktop").string();
    if (is_existing_folder(home_desktop)) {
        return home_desktop;
    }
    std::error_code ec;
    fs::create_directories(home_desktop, ec);
    // Tested again after the creation, so a path that still is no folder falls through to the home
    // folder.
    if (!ec && is_existing_folder(home_desktop)) {
        return home_desktop;
    }
    return home;
}

std::string default_audit_trail_folder() {
    return default_audit_trail_folder_from(_windows_desktop_folder(), platform::home_folder());
}

}  // namespace velmora
