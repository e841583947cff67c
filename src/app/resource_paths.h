// Where the program's files are: the resource folder beside the executable and
// the default folder of the Audit Trail files. Nothing is cached; nothing is
// logged or shown; every failure falls back as documented.
#pragma once

#include <string>

// _resource_dir(): the folder of "logo.png" and "7_second_filler.mp3".
#include "dialogs/resource_dir.h"

namespace velmora {

// The desktop folder that the user's desktop environment reports, or empty.
std::string _windows_desktop_folder();

// The Desktop if it exists, else a Desktop folder under the home folder (created
// when missing), else the home folder. Empty only when no home folder is known:
// the result is never a relative path.
std::string default_audit_trail_folder();

// The search of default_audit_trail_folder over given folders, for tests.
std::string default_audit_trail_folder_from(const std::string& desktop, const std::string& home);

}  // namespace velmora
