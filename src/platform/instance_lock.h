// One running copy per user: a lock on a file beside the settings, held for the
// life of the process. Two copies would open the same saved devices, and the
// second one's live audio would reach the output beside the first one's delay.
// The kernel lets go of the lock when the process ends in any way (a crash,
// SIGKILL), so a lock is never left behind; programs started from this one do
// not inherit it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_descriptor.h"

namespace velmora::platform {

class InstanceLock {
  public:
    enum class State {
        held,         // this process is the running copy
        taken,        // another process holds the lock
        unavailable,  // no lock could be made (folder or file not writable)
    };

    // Tries once, without waiting. Never throws for a file-system error: the
    // reason is in error() and the state is `unavailable`.
    static InstanceLock try_take(const std::filesystem::path& file);
    // No lock, for the reason given: the file's place is not known.
    static InstanceLock unavailable(std::string reason);

    // The lock file of the user's settings: "instance.lock" in the folder of
    // SettingsStore::for_user().
    static std::filesystem::path user_file();

    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) = delete;

    State state() const { return state_; }
    // The process that holds the lock when it is taken, if it wrote its id.
    std::optional<pid_t> holder() const { return holder_; }
    const std::string& error() const { return error_; }

  private:
    InstanceLock(State state, FileDescriptor fd) : state_(state), fd_(std::move(fd)) {}

    State state_;
    FileDescriptor fd_;
    std::optional<pid_t> holder_;
    std::string error_;
};

}  // namespace velmora::platform
