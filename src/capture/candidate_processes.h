// The applications a user can choose as the source of the application input
// mode: every program other than this one that plays a stream on the sound
// server (with a window or without one: a background player, paplay, a
// minimised or Wayland program), and every owner of a titled X11 window. Each is
// named by executable, a title (its longest window title, else the name its
// stream gives) and process id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/source_process.h"
#include "platform/process_table.h"
#include "platform/sound_server_streams.h"
#include "platform/top_level_windows.h"

namespace velmora {

struct ProcessRecord {
    std::uint32_t pid = 0;
    std::string name;          // executable name, or "pid-<id>" when unknown
    std::string window_title;  // longest window title, else the stream's application name
    std::string label;         // "name — title (PID n)"
    std::string script;        // what an interpreter runs, as SourceIdentity keeps it
};

// Where a listing looks; the default is the running system.
struct CandidateSources {
    std::function<bool()> supported;
    std::function<std::vector<platform::ProcessEntry>()> processes;  // one snapshot per call
    std::function<std::vector<platform::TopLevelWindow>()> windows;
    // None when the sound server does not answer.
    std::function<std::optional<std::vector<platform::ServerStream>>()> streams;
    std::uint32_t own_pid = 0;
};
CandidateSources system_candidate_sources();

// "name — title (PID n)", with the em dash.
std::string candidate_label(const std::string& name, const std::string& title, std::uint32_t pid);

// The rules of the listing. Windows in enumeration order: one record per
// process with a shown window whose trimmed title is not blank, never this
// program (`own_pid`) nor pid 0; the longest title wins, the first of equal
// length stays. Then streams: a stream stands for its program, the topmost of
// its ancestors that runs the same executable (a browser's audio process stands
// for the browser); a program without a window record gets one titled by the
// stream's application name. Sorted by lower-cased name, ties in order of first
// appearance.
std::vector<ProcessRecord> candidates_from(const std::vector<platform::TopLevelWindow>& windows,
                                           const std::vector<platform::ServerStream>& streams,
                                           const std::vector<platform::ProcessEntry>& processes,
                                           std::uint32_t own_pid);

struct CandidateListing {
    std::vector<ProcessRecord> records;
    std::string note;  // why the list is empty or short; empty when nothing is missing
};

inline constexpr std::string_view NO_PROGRAM_PLAYING_TEXT =
    "No program is playing sound now. Start the program, then press Refresh.";
inline constexpr std::string_view SERVER_SILENT_TEXT =
    "The sound server did not answer: only programs with a window are listed.";
inline constexpr std::string_view CAPTURE_UNAVAILABLE_TEXT =
    "Application capture is not available: no sound server answers.";

CandidateListing list_candidate_processes(const CandidateSources& sources);
CandidateListing list_candidate_processes();

// The record that stands for the saved source: the saved process id while its
// record is still that program, else the one record of the same identity.
// None when several records fit: a namesake is never chosen at random.
std::optional<std::size_t> saved_source_choice(const std::vector<ProcessRecord>& records,
                                               int saved_pid, const SourceIdentity& saved);

// Unicode helpers of these rules, on UTF-8 text.
std::string fold_case(std::string_view text);
std::string trim_unicode_space(std::string_view text);
std::size_t unicode_length(std::string_view text);

}  // namespace velmora
