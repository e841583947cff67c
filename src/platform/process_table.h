// The running processes as /proc shows them: id, parent, executable name,
// command line and working folder, and the process trees built from the parent
// links.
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
    std::string exe_name;           // file name of the executable, without its folder
    std::vector<std::string> args;  // the command line, argv[0] first; empty when unreadable
    std::string cwd;                // working folder; empty when not ours to read
};

// One snapshot of /proc, in ascending pid order. Processes that end while it is
// read, and ended ones not yet reaped, are left out; an unreadable /proc gives
// an empty list.
std::vector<ProcessEntry> read_process_table();

// The executable name of one process, or none when it does not run.
std::optional<std::string> process_exe_name(std::uint32_t pid);

// One process as the table has it, or none when it does not run.
std::optional<ProcessEntry> read_process(std::uint32_t pid);

// `root` and every process that descends from it in `table`; empty when `root`
// is not in the table.
std::set<std::uint32_t> process_tree(const std::vector<ProcessEntry>& table, std::uint32_t root);

// The name of an executable from the target of /proc/<pid>/exe (the kernel adds
// " (deleted)" when the file was replaced), or the kernel's short name when the
// link cannot be read.
std::string exe_name_from(const std::string& exe_link_target, const std::string& comm);

// The arguments of /proc/<pid>/cmdline: NUL-separated, the last one NUL-ended.
std::vector<std::string> split_command_line(const std::string& raw);

// Which sound server a program with these environment entries ("NAME=value")
// talks to: PULSE_SERVER when set, else the socket in XDG_RUNTIME_DIR; empty
// when neither says.
std::string sound_server_address(const std::vector<std::string>& environment);

// The same for a running process, from /proc/<pid>/environ as it was at its
// start; none when that cannot be read (another user's process).
std::optional<std::string> process_sound_server(std::uint32_t pid);
// The same for this program.
std::string own_sound_server();

}  // namespace velmora::platform
