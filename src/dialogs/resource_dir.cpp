#include "dialogs/resource_dir.h"

#include <filesystem>
#include <system_error>

namespace velmora {
namespace fs = std::filesystem;

std::string _resource_dir() {
    // The kernel's link is absolute whichever relative path started the program.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return {};
    }
    return exe.parent_path().string();
}

}  // namespace velmora
