// The user's well-known folders, worked out anew on every call from the
// environment, the XDG user-dirs file and the password database. A folder that
// cannot be known is the empty text, never a path relative to the working folder.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// $HOME when it is an absolute path, else the home folder of the password database.
std::string home_folder();

// XDG_DESKTOP_DIR from user-dirs.dirs (under $XDG_CONFIG_HOME, default ~/.config),
// else ~/Desktop. Whether the folder exists is left to the caller.
std::string desktop_folder();

// Per-user application state: $XDG_STATE_HOME, default ~/.local/state.
std::string local_app_data_folder();

// The XDG_DESKTOP_DIR entry of a user-dirs.dirs text, with "$HOME" expanded to `home`.
// Empty when the entry is missing, relative, or needs a home that is not known.
std::string parse_user_dirs_desktop(std::string_view user_dirs_text, const std::string& home);

}  // namespace velmora::platform
