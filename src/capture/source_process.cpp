#include "capture/source_process.h"

#include "capture/candidate_processes.h"
#include "platform/process_table.h"

namespace velmora {

SourceProcessLookup system_source_process_lookup() {
    return {[](std::uint32_t pid) { return platform::process_exe_name(pid); },
            [](std::string_view name) { return find_pid_by_name(name); }};
}

std::optional<std::uint32_t> resolve_source_pid(int saved_pid, const std::string& saved_name,
                                                const SourceProcessLookup& lookup) {
    if (saved_pid > 0) {
        const auto pid = static_cast<std::uint32_t>(saved_pid);
        if (const auto running = lookup.exe_name_of(pid)) {
            if (saved_name.empty() || fold_case(*running) == fold_case(saved_name)) {
                return pid;
            }
        }
    }
    if (saved_name.empty()) {
        return std::nullopt;
    }
    const auto found = lookup.find_by_name(saved_name);
    if (found && *found > 0) {
        return found;
    }
    return std::nullopt;
}

}  // namespace velmora
