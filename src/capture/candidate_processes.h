// The applications a user can choose as the source of the application input
// mode: processes other than this program that show a titled window, named by
// executable, longest window title and process id; and the search for a
// process by its executable name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/top_level_windows.h"

namespace velmora {

struct ProcessRecord {
    std::uint32_t pid = 0;
    std::string name;          // executable name, or "pid-<id>" when unknown
    std::string window_title;  // longest visible title, trimmed
    std::string label;         // "name — title (PID n)"
};

// Where a listing looks; the default is the running system.
struct CandidateSources {
    std::function<bool()> supported;
    // process id → executable name, one snapshot per call
    std::function<std::map<std::uint32_t, std::string>()> process_names;
    std::function<std::vector<platform::TopLevelWindow>()> windows;
    std::uint32_t own_pid = 0;
};
CandidateSources system_candidate_sources();

// "name — title (PID n)", with the em dash.
std::string candidate_label(const std::string& name, const std::string& title, std::uint32_t pid);

// The rules of the listing over windows in enumeration order: one record per
// process with a visible window whose trimmed title is not blank, never this
// program (`own_pid`) nor pid 0; the longest title wins, the first of equal
// length stays; sorted by lower-cased name, ties in order of first appearance.
std::vector<ProcessRecord> candidates_from(const std::vector<platform::TopLevelWindow>& windows,
                                           const std::map<std::uint32_t, std::string>& names,
                                           std::uint32_t own_pid);

// Empty when per-application capture is not available.
std::vector<ProcessRecord> list_candidate_processes(const CandidateSources& sources);
std::vector<ProcessRecord> list_candidate_processes();

// A running process whose executable name equals `process_name` ignoring case:
// the first candidate, else the first in the process list. None for an empty name.
std::optional<std::uint32_t> find_pid_by_name(std::string_view process_name,
                                              const CandidateSources& sources);
std::optional<std::uint32_t> find_pid_by_name(std::string_view process_name);

// Unicode helpers of these rules, on UTF-8 text.
std::string fold_case(std::string_view text);
std::string trim_unicode_space(std::string_view text);
std::size_t unicode_length(std::string_view text);

}  // namespace velmora
