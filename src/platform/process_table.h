// The running processes as /proc shows them: id, parent and executable name,
// and the process trees built from the parent links.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::platform {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string exe_name;  // file name of the executable, without its folder
};

// One snapshot of /proc, in ascending pid order. Processes that end while it is
// read are left out; an unreadable /proc gives an empty list.
std::vector<ProcessEntry> read_process_table();

// The executable name of one process, or none when it does not run.
std::optional<std::string> process_exe_name(std::uint32_t pid);

// `root` and every process that descends from it in `table`; empty when `root`
// is not in the table.
std::set<std::uint32_t> process_tree(const std::vector<ProcessEntry>& table, std::uint32_t root);

// The name of an executable from the target of /proc/<pid>/exe (the kernel adds
// " (deleted)" when the file was replaced), or the kernel's short name when the
// link cannot be read.
std::string exe_name_from(const std::string& exe_link_target, const std::string& comm);

}  // namespace velmora::platform
