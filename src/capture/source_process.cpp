/*
 * Describes a process by its executable and, for interpreters, by the program found in its
 * arguments, and uses that to recognise it under another pid. identity_of and identity_matches
 * both go through interpreted_program, so a saved script and a running one compare as plain text.
 * find_source_process tries the saved pid first, then scans the process table and has
 * program_roots fold matching descendants into their ancestor. It returns a pid from that scan
 * only if exactly one program is left. System access comes in through SourceProcessLookup.
 */
#include "capture/source_process.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "capture/candidate_processes.h"

namespace velmora {
namespace {

// Executables whose own name says nothing about the program they run; a
// version suffix ("python3.11", "pypy3") is ignored.
constexpr std::array<std::string_view, 19> INTERPRETERS{
    "python", "pypy", "java", "node", "nodejs", "bun", "sh",  "bash", "dash",  "zsh",
    "ksh",    "fish", "perl", "ruby", "php",    "lua", "gjs", "mono", "dotnet"};

// Options whose value is the next argument, so that value is not the program.
constexpr std::array<std::string_view, 11> OPTIONS_WITH_VALUE{
    "-cp",       "-classpath", "--class-path", "--module-path",        "-W", "-X", "-r",
    "--require", "--import",   "--loader",     "--experimental-loader"};

// Options after which the next argument is the program itself.
constexpr std::array<std::string_view, 3> OPTIONS_NAMING_PROGRAM{"-jar", "-m", "-c"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool is_interpreter(std::string_view exe_name) {
    const std::string lowered = fold_case(exe_name);
    // Cuts trailing digits and dots: "python3.11" ends at the "n" and is looked up as "python". A
    // name made only of digits and dots leaves nothing and is no interpreter.
    const auto end = lowered.find_last_not_of("0123456789.");
    return end != std::string::npos &&
           one_of(INTERPRETERS, std::string_view(lowered).substr(0, end + 1));
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute_against(const std::string& path, const std::string& cwd) {
    if (path.empty() || path.front() == '/' || cwd.empty()) {
        return path;
    }
    // Works on the text alone, so links are not resolved and the file need not exist:
    // "../app/run.py" against "/srv/tool" gives "/srv/app/run.py".
    return (std::filesystem::path(cwd) / path).lexically_normal().string();
}

// Drops every match that descends from another match: one program, not its workers.
std::vector<std::uint32_t> program_roots(const std::vector<platform::ProcessEntry>& table,
                                         const std::set<std::uint32_t>& matches) {
    std::map<std::uint32_t, std::uint32_t> parents;
    for (const auto& entry : table) {
        parents.emplace(entry.pid, entry.parent_pid);
    }
    std::vector<std::uint32_t> roots;
    // Walks up the parents of each match until it meets another match or a pid missing from the
    // table. With matches 10 and 12, where 12 is a child of 11 and 11 of 10, the walk from 12
    // passes 11, reaches 10 and drops 12, so only 10 is a root.
    for (const std::uint32_t pid : matches) {
        bool under_match = false;
        // Starts with the pid itself, so a process listed as its own parent ends the walk instead
        // of counting as its own ancestor.
        std::set<std::uint32_t> seen{pid};
        for (auto it = parents.find(pid); it != parents.end() && !under_match;
             it = parents.find(it->second)) {
            if (!seen.insert(it->second).second) {
                break;  // a loop in links read while processes changed
            }
            under_match = matches.count(it->second) > 0;
        }
        if (!under_match) {
            roots.push_back(pid);
        }
    }
    return roots;
}

}  // namespace

std::string interpreted_program(const std::string& exe_name, const std::vector<std::string>& args,
                                const std::string& cwd) {
    if (!is_interpreter(exe_name)) {
        return {};
    }
    // Skips argv[0], the interpreter itself. For node with "-r hook.js app.js" in /srv, "-r" and
    // its value are passed over and "/srv/app.js" is returned.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (one_of(OPTIONS_NAMING_PROGRAM, arg) || arg == "--") {
            if (i + 1 >= args.size()) {
                return {};
            }
            const std::string& program = args[i + 1];
            // The option stays in the result, which keeps a module apart from a file of the same
            // name. Neither a module nor a command is a path, so the working folder plays no part.
            if (arg == "-m" || arg == "-c") {
                return arg + " " + program;
            }
            return absolute_against(program, cwd);
        }
        // Without this skip, "-W ignore app.py" would name "ignore" as the program. An option in
        // none of the lists is passed over alone.
        if (one_of(OPTIONS_WITH_VALUE, arg)) {
            ++i;
            continue;
        }
        if (!arg.empty() && arg.front() != '-') {
            return absolute_against(arg, cwd);
        }
    }
    return {};
}

SourceIdentity identity_of(const platform::ProcessEntry& process) {
    return {process.exe_name, interpreted_program(process.exe_name, process.args, process.cwd)};
}

bool identity_matches(const SourceIdentity& saved, const platform::ProcessEntry& process) {
    // A nameless identity matches nothing here; callers that want it to accept any process test
    // for that themselves.
    if (saved.name.empty()) {
        return false;
    }
    // argv[0] as well: a program started through a link ("paplay", which is
    // "pacat") is saved and found under either name.
    const std::string wanted = fold_case(saved.name);
    const bool named = fold_case(process.exe_name) == wanted ||
                       (!process.args.empty() && fold_case(base_name(process.args[0])) == wanted);
    if (!named) {
        return false;
    }
    // A saved identity without a script matches on the name alone. Otherwise the script must be
    // equal to the letter, including case.
    return saved.script.empty() ||
           interpreted_program(process.exe_name, process.args, process.cwd) == saved.script;
}

std::string identity_display_name(const SourceIdentity& identity) {
    if (identity.script.empty()) {
        return identity.name;
    }
    // "-m pkg.tool" is shown as "pkg.tool". For "-c" the interpreter's name is shown, because the
    // command text is code and has no file name to offer.
    for (const std::string_view prefix : {"-m ", "-c "}) {
        if (identity.script.rfind(prefix, 0) == 0) {
            return prefix == "-m " ? identity.script.substr(prefix.size()) : identity.name;
        }
    }
    return base_name(identity.script);
}

SourceProcessLookup system_source_process_lookup() {
    // The program's own sound server is looked up once, when the lookup is built; later calls
    // query only the process being checked.
    return {[](std::uint32_t pid) { return platform::read_process(pid); },
            [] { return platform::read_process_table(); }, static_cast<std::uint32_t>(::getpid()),
            [ours = platform::own_sound_server()](std::uint32_t pid) {
                return platform::process_sound_server(pid) == ours;
            }};
}

SourceSearch find_source_process(int saved_pid, const SourceIdentity& identity,
                                 const SourceProcessLookup& lookup) {
    const auto on_our_server = [&lookup](std::uint32_t pid) {
        return !lookup.on_our_server || lookup.on_our_server(pid);
    };
    // A saved pid of zero or below goes straight to the search. So does one that has ended, plays
    // on another server or now belongs to a different program.
    if (saved_pid > 0) {
        const auto pid = static_cast<std::uint32_t>(saved_pid);
        if (const auto running = lookup.process(pid); running && on_our_server(pid)) {
            if (identity.name.empty() || identity_matches(identity, *running)) {
                return {pid, 1};
            }
        }
    }
    if (identity.name.empty()) {
        return {};
    }
    const std::vector<platform::ProcessEntry> table = lookup.all();
    std::set<std::uint32_t> matches;
    for (const auto& entry : table) {
        // Leaves out this program's own process, so the search cannot choose it. The server check
        // runs only for processes that already match.
        if (entry.pid != lookup.own_pid && identity_matches(identity, entry) &&
            on_our_server(entry.pid)) {
            matches.insert(entry.pid);
        }
    }
    // Needs the whole table, since the chain between two matches can run through processes that do
    // not match.
    const std::vector<std::uint32_t> roots = program_roots(table, matches);
    if (roots.size() == 1) {
        return {roots.front(), 1};
    }
    // No pid is picked among several: two unrelated instances give an empty pid and a count of 2.
    return {std::nullopt, roots.size()};
}

bool source_process_runs(std::uint32_t pid, const SourceIdentity& identity,
                         const SourceProcessLookup& lookup) {
    // By name only: a script's path is made absolute against the working
    // folder, which the program may change while it runs; a pid that another
    // executable took over still counts as ended.
    const auto running = lookup.process(pid);
    // The identity is rebuilt with an empty script, which makes identity_matches stop at the name.
    // A pid that no longer exists gives false even when no name was saved.
    return running && (identity.name.empty() || identity_matches({identity.name, ""}, *running));
}

}  // namespace velmora
