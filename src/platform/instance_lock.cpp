/*
 * Takes an exclusive, non-blocking flock on a file and turns each outcome into a state instead of
 * an exception. The winner writes its pid into the file and keeps the descriptor, as the lock
 * lasts only while that stays open. A loser reads the pid back through its own descriptor.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/settings_store.h"

namespace velmora::platform {
namespace {

// A pid as the holder writes it: decimal digits and a line end.
constexpr std::size_t MAX_PID_TEXT = 32;

std::string describe(const std::string& what, const std::filesystem::path& file, int error) {
    return what + " " + file.string() + ": " + std::strerror(error);
}

std::optional<pid_t> read_holder(int fd) {
    char text[MAX_PID_TEXT] = {};
    // The holder empties the file before writing, so a read in between gets zero bytes and yields
    // no id.
    const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    if (count <= 0) {
        return std::nullopt;
    }
    long pid = 0;
    const auto [end, error] = std::from_chars(text, text + count, pid);
    // Parsing stops at the line end: "4172\n" gives 4172, while "abc" or "0" gives none.
    if (error != std::errc() || end == text || pid <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// Best effort: the id only names the holder in the second copy's message.
void write_holder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    // Without this, "678\n" written over "12345\n" would leave "678\n5\n".
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

InstanceLock InstanceLock::try_take(const std::filesystem::path& file) {
    std::error_code ignored;
    // A failure here shows up in the open below, which reports it.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // No O_TRUNC: the lock is not ours yet, and truncating would wipe the running holder's id.
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return unavailable(describe("cannot open", file, errno));
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        write_holder(fd.get());
        return InstanceLock(State::held, std::move(fd));
    }
    // Copied at once, before a later call can overwrite errno.
    const int error = errno;
    if (error == EWOULDBLOCK) {
        const std::optional<pid_t> holder = read_holder(fd.get());
        InstanceLock lock(State::taken, FileDescriptor(-1));
        lock.holder_ = holder;
        return lock;
    }
    return unavailable(describe("cannot lock", file, error));
}

InstanceLock InstanceLock::unavailable(std::string reason) {
    InstanceLock lock(State::unavailable, FileDescriptor(-1));
    lock.error_ = std::move(reason);
    return lock;
}

std::filesystem::path InstanceLock::user_file() {
    return SettingsStore::for_user().file().parent_path() / "instance.lock";
}

}  // namespace velmora::platform
