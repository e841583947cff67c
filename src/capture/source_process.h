// Which process the application input mode captures: the saved process id only
// while that process still runs under the saved executable name, otherwise the
// process found again by that name. A reused process id must never put an
// unrelated program's audio on air.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct SourceProcessLookup {
    // The executable name of a running process, or none when it does not run.
    std::function<std::optional<std::string>(std::uint32_t)> exe_name_of;
    std::function<std::optional<std::uint32_t>(std::string_view)> find_by_name;
};
SourceProcessLookup system_source_process_lookup();

// None when no running process fits (the caller asks the user to choose one).
std::optional<std::uint32_t> resolve_source_pid(int saved_pid, const std::string& saved_name,
                                                const SourceProcessLookup& lookup);

}  // namespace velmora
