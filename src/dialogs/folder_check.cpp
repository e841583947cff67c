/*
 * Tests a folder by creating and deleting a real file in it, and words the refusal that is shown
 * to the user.
 */
#include "dialogs/folder_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velmora {

std::optional<std::string> folder_write_problem(const std::string& folder) {
    if (folder.empty()) {
        return std::string("No folder was given.");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return std::string(ec ? ec.message() : "Not a folder.");
    }
    // Permissions alone do not tell (read-only mounts, ACLs): try it.
    const std::filesystem::path probe =
        std::filesystem::path(folder) / (".velmora-write-check-" + std::to_string(::getpid()));
    // O_EXCL fails on an existing name instead of opening it, so the unlink below can only remove
    // a file made here; the process id in the name keeps two running instances apart.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

std::string audit_folder_error_text(const std::string& folder, const std::string& problem) {
    return "Velmora cannot save Audit Trail files in this folder:\n" + folder + "\n\n" + problem +
           "\n\nThe Audit Trail folder was not changed.";
}

}  // namespace velmora
