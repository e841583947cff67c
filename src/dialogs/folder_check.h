// Whether a folder can take the Audit Trail files, asked when the user
// chooses it rather than when the next DUMP needs it.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// None when a new file can be created in `folder` (it is created and removed
// again); otherwise why not, as the system words it.
std::optional<std::string> folder_write_problem(const std::string& folder);

// The text of the box that refuses such a folder.
std::string audit_folder_error_text(const std::string& folder, const std::string& problem);

}  // namespace velmora
