/*
 * Reads processes from /proc and turns the raw text into entries, names, argument lists and sound
 * server addresses. A table scan keeps the numeric folder names and sends each pid through the
 * same reader that serves single-process lookups, so both give the same view. Nothing is cached:
 * each call opens the files again, and a process may end between two reads. The parsing functions
 * work on plain strings, and the tree walk needs only a table already read.
 */
#include "platform/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace velmora::platform {
namespace {

// Accepts the whole text as a decimal number or nothing, which picks the process folders out of
// /proc: "412" gives 412, while "self", "12a", "0" and a number beyond 32 bits give none.
std::optional<std::uint32_t> parse_pid(const char* text) {
    std::uint32_t value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value == 0) {
        return std::nullopt;
    }
    return value;
}

std::string read_link(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0) {
        return {};
    }
    // readlink() adds no terminating NUL, so the returned length is the only mark of where the
    // target ends.
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The short name and the parent from /proc/<pid>/stat. The name sits between the
// first '(' and the last ')', since it may itself hold ')' or blanks.
bool read_stat(std::uint32_t pid, std::string& comm, std::uint32_t& parent) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) {
        return false;
    }
    // For "42 (a) b) S 7" the first '(' and the last ')' give the name "a) b", and the rest parses
    // as state S and parent 7.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long long ppid = 0;
    // A process that has ended but not been reaped yet (zombie, dead) runs no
    // more: it must not stand for a program that is still there.
    if (!(rest >> state >> ppid) || ppid < 0 || state == 'Z' || state == 'X') {
        return false;
    }
    parent = static_cast<std::uint32_t>(ppid);
    return true;
}

std::string read_file(const std::string& path) {
    // Reads up to the end of the stream, as /proc files report no useful size in advance. A file
    // that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Only the stat file decides whether the process counts as running. The links and the command line
// may be unreadable for another user's process; those fields then stay empty and the name falls
// back to comm.
std::optional<ProcessEntry> read_entry(std::uint32_t pid) {
    ProcessEntry entry;
    entry.pid = pid;
    std::string comm;
    if (!read_stat(pid, comm, entry.parent_pid)) {
        return std::nullopt;
    }
    const std::string folder = "/proc/" + std::to_string(pid);
    entry.exe_name = exe_name_from(read_link(folder + "/exe"), comm);
    entry.args = split_command_line(read_file(folder + "/cmdline"));
    entry.cwd = read_link(folder + "/cwd");
    return entry;
}

}  // namespace

std::string exe_name_from(const std::string& exe_link_target, const std::string& comm) {
    std::string path = exe_link_target;
    // The suffix goes before the folder is cut off: "/opt/app/tool (deleted)" becomes
    // "/opt/app/tool" and then "tool".
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? comm : name;
}

// Keeps empty arguments, so "a\0\0b\0" gives "a", "" and "b". The closing NUL adds no extra entry,
// and a last part without one is still taken.
std::vector<std::string> split_command_line(const std::string& raw) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        args.push_back(
            raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

std::string sound_server_address(const std::vector<std::string>& environment) {
    std::string runtime_dir;
    for (const std::string& entry : environment) {
        // The numbers 13 and 16 are the lengths of the two prefixes, so a variable with an empty
        // value counts as not set. PULSE_SERVER returns at once wherever it stands; the folder is
        // only remembered until all entries are seen.
        if (entry.rfind("PULSE_SERVER=", 0) == 0 && entry.size() > 13) {
            return entry.substr(13);
        }
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 && entry.size() > 16) {
            runtime_dir = entry.substr(16);
        }
    }
    return runtime_dir.empty() ? std::string() : runtime_dir + "/pulse/native";
}

std::optional<std::string> process_sound_server(std::uint32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    // environ has the same NUL-separated form as cmdline, so the same splitter serves. An empty
    // result means the environment was read but names no server, unlike none.
    return sound_server_address(split_command_line(raw));
}

std::string own_sound_server() {
    std::vector<std::string> environment;
    for (const char* name : {"PULSE_SERVER", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return sound_server_address(environment);
}

std::vector<ProcessEntry> read_process_table() {
    std::vector<ProcessEntry> table;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        return table;
    }
    while (const dirent* item = ::readdir(proc.get())) {
        if (const auto pid = parse_pid(item->d_name)) {
            if (auto entry = read_entry(*pid)) {
                table.push_back(std::move(*entry));
            }
        }
    }
    // readdir() promises no order, so the ascending pid order is made here.
    std::sort(table.begin(), table.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return table;
}

std::optional<std::string> process_exe_name(std::uint32_t pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    if (auto entry = read_entry(pid)) {
        return entry->exe_name;
    }
    return std::nullopt;
}

std::optional<ProcessEntry> read_process(std::uint32_t pid) {
    if (pid == 0) {
        return std::nullopt;
    }
    return read_entry(pid);
}

// Indexes the table by parent, then walks down from the root with a stack. With 5 under 1, and 8
// and 9 under 5, root 5 gives {5, 8, 9}. A root that appears only as somebody's parent, without an
// entry of its own, gives an empty set.
std::set<std::uint32_t> process_tree(const std::vector<ProcessEntry>& table, std::uint32_t root) {
    std::multimap<std::uint32_t, std::uint32_t> children;
    bool found = false;
    for (const auto& entry : table) {
        children.emplace(entry.parent_pid, entry.pid);
        found = found || entry.pid == root;
    }
    std::set<std::uint32_t> tree;
    if (!found) {
        return tree;
    }
    std::vector<std::uint32_t> pending{root};
    while (!pending.empty()) {
        const std::uint32_t pid = pending.back();
        pending.pop_back();
        if (!tree.insert(pid).second) {
            continue;  // a loop in the links read while processes changed
        }
        const auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) {
            pending.push_back(it->second);
        }
    }
    return tree;
}

}  // namespace velmora::platform
