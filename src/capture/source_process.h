// Which process the application input mode captures, and how the chosen
// program is known again once its process id has changed (a restart, a reboot):
// by its executable, and for an interpreter (python3, java, node, a shell) by
// the script, jar or module it runs, since the executable alone would name
// every program that interpreter runs. A reused process id, or one of several
// namesakes taken at random, must never put an unrelated program on air.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_table.h"

namespace velmora {

// What the settings keep of the source application.
struct SourceIdentity {
    std::string name;    // executable name; matched ignoring case, also against argv[0]
    std::string script;  // what an interpreter runs (an absolute path, "-m module",
                         // "-c command"); empty for a plain executable
    bool operator==(const SourceIdentity&) const = default;
};

// What an interpreter process runs, from its arguments (argv[0] first): the
// first argument that is no option, or the one after "-jar", "-m", "-c" or
// "--"; a relative path is made absolute against `cwd` when that is known.
// Empty for a program that is no interpreter, and for an interpreter that runs
// nothing named (an interactive shell).
std::string interpreted_program(const std::string& exe_name, const std::vector<std::string>& args,
                                const std::string& cwd);

SourceIdentity identity_of(const platform::ProcessEntry& process);
bool identity_matches(const SourceIdentity& saved, const platform::ProcessEntry& process);

// How the status line names the program: the script's file name, else the
// executable's.
std::string identity_display_name(const SourceIdentity& identity);

struct SourceProcessLookup {
    std::function<std::optional<platform::ProcessEntry>(std::uint32_t)> process;
    std::function<std::vector<platform::ProcessEntry>()> all;
    std::uint32_t own_pid = 0;
    // Whether a process plays on the sound server this program captures from;
    // a program of another session or user is never its source. Unset: all do.
    std::function<bool(std::uint32_t)> on_our_server;
};
SourceProcessLookup system_source_process_lookup();

struct SourceSearch {
    std::optional<std::uint32_t> pid;  // the process to capture
    // When none was chosen: how many separate programs fit the identity (0: it
    // does not run; more than 1: the user has to choose).
    std::size_t matches = 0;
};

// The saved process id while that process still is the saved program (or any
// program, when nothing names it); otherwise the one running program that fits
// the identity. A program's own children that fit too (its worker processes)
// count with it, since capturing it captures them.
SourceSearch find_source_process(int saved_pid, const SourceIdentity& identity,
                                 const SourceProcessLookup& lookup);

// Whether `pid` still runs as the program it was chosen as: the same
// executable, whatever folder it has moved to since.
bool source_process_runs(std::uint32_t pid, const SourceIdentity& identity,
                         const SourceProcessLookup& lookup);

}  // namespace velmora
