// The status lines of the application input mode: which program is on air,
// and what the window waits for while that program does not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Why the audio of the application mode stopped, or never started.
inline constexpr char SOURCE_ENDED_REASON[] = "source application ended";
inline constexpr char SOURCE_NOT_RUNNING_REASON[] = "source application not running";

// "Audio stream active (app <name>, PID <pid>)."
std::string source_active_status(const std::string& name, std::uint32_t pid);

// "Audio lost: <reason>. Waiting for <name>...", and, when several running
// programs fit the saved one (`matches`), that none of them is taken.
std::string source_waiting_status(const std::string& reason, const std::string& name,
                                  std::size_t matches);

}  // namespace velmora
