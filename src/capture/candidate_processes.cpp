/*
 * Builds the list of programs offered as capture sources and finds a saved choice in it again. A
 * listing gathers windows, sound-server streams and a process snapshot through the
 * CandidateSources functions, and candidates_from() merges them into one record per process id.
 * Windows go first, so a program that has both keeps its window title. Names, scripts and labels
 * are filled in once the titles are final, and then the records are sorted. The text helpers fall
 * back to byte rules when the text is not valid UTF-8.
 */
#include "capture/candidate_processes.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>

#include "capture/source_process.h"
#include "platform/process_table.h"
#include "support/windows_version.h"

namespace velmora {
namespace {

// g_utf8_strdown() returns memory that GLib allocated, which has to go back through g_free().
struct GFreer {
    void operator()(gchar* text) const { g_free(text); }
};

// Invalid UTF-8 (a title in a legacy encoding) is taken byte for byte rather
// than dropped, so such a window still shows up.
bool valid_utf8(std::string_view text) {
    // The length is passed because a view need not end in a null byte. Text with a null byte
    // inside counts as invalid and takes the byte path.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

}  // namespace

std::string fold_case(std::string_view text) {
    if (!valid_utf8(text)) {
        std::string lowered(text);
        // Only A to Z change; bytes above 127 stay as they are, whatever their encoding.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        return lowered;
    }
    std::unique_ptr<gchar, GFreer> lowered(
        g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
    return lowered ? std::string(lowered.get()) : std::string(text);
}

std::string trim_unicode_space(std::string_view text) {
    if (!valid_utf8(text)) {
        const auto first = text.find_first_not_of(" \t\r\n\v\f");
        if (first == std::string_view::npos) {
            return {};
        }
        const auto last = text.find_last_not_of(" \t\r\n\v\f");
        return std::string(text.substr(first, last - first + 1));
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Steps by whole characters, so wide spaces such as U+3000 are trimmed as well. Text made only
    // of spaces leaves begin equal to end, and the result is empty.
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        // Steps back to the start of the previous character, since the byte before end may lie in
        // the middle of one.
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (previous == nullptr || !g_unichar_isspace(g_utf8_get_char(previous))) {
            break;
        }
        end = previous;
    }
    return std::string(begin, end);
}

// Counts characters, not bytes, so a title in a multi-byte script does not win as the longest
// merely by its encoding: "é" is two bytes but counts 1.
std::size_t unicode_length(std::string_view text) {
    if (!valid_utf8(text)) {
        return text.size();
    }
    return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

std::string candidate_label(const std::string& name, const std::string& title, std::uint32_t pid) {
    return name + " \u2014 " + title + " (PID " + std::to_string(pid) + ")";
}

namespace {

using ProcessIndex = std::map<std::uint32_t, const platform::ProcessEntry*>;

// The process a stream stands for: the topmost of the unbroken line of
// ancestors that run the same executable. A different executable above (the
// shell paplay was started from, a terminal) is another program.
std::uint32_t program_root(std::uint32_t pid, const ProcessIndex& index) {
    // For example, if 30 and its parent 20 run the same executable and 20's parent 10 is a shell,
    // the climb stops at 20. An id missing from the index is returned unchanged.
    std::uint32_t root = pid;
    std::set<std::uint32_t> seen{pid};
    for (auto it = index.find(pid); it != index.end();) {
        const auto parent = index.find(it->second->parent_pid);
        // Ends the climb at a parent absent from the snapshot, at another executable, or at an id
        // already visited. The last test keeps a loop in the parent ids from running for ever.
        if (parent == index.end() || parent->second->exe_name != it->second->exe_name ||
            !seen.insert(parent->first).second) {
            break;
        }
        root = parent->first;
        it = parent;
    }
    return root;
}

// The name shown for a process: an interpreter's with the script it runs.
std::string shown_name(const ProcessRecord& record) {
    if (record.script.empty()) {
        return record.name;
    }
    return record.name + " " + identity_display_name({record.name, record.script});
}

// A window's owner may be missing from the snapshot; its record stays, named for example
// "pid-1234", with no script. Records made from streams do have an entry, because
// candidates_from() checks for one.
void fill_identity(ProcessRecord& record, const ProcessIndex& index) {
    const auto known = index.find(record.pid);
    if (known == index.end()) {
        record.name = "pid-" + std::to_string(record.pid);
        return;
    }
    record.name = known->second->exe_name;
    record.script = identity_of(*known->second).script;
}

}  // namespace

std::vector<ProcessRecord> candidates_from(const std::vector<platform::TopLevelWindow>& windows,
                                           const std::vector<platform::ServerStream>& streams,
                                           const std::vector<platform::ProcessEntry>& processes,
                                           std::uint32_t own_pid) {
    ProcessIndex index;
    for (const auto& entry : processes) {
        // The index points into `processes`, which must outlive it and stay unchanged. If an id
        // occurs twice, the first entry is kept.
        index.emplace(entry.pid, &entry);
    }
    std::vector<ProcessRecord> records;  // in order of first appearance
    // A push_back may invalidate the iterator returned, so each use below comes before the next
    // insertion.
    const auto record_of = [&records](std::uint32_t pid) {
        return std::find_if(records.begin(), records.end(),
                            [pid](const ProcessRecord& r) { return r.pid == pid; });
    };
    for (const auto& window : windows) {
        if (!window.visible) {
            continue;
        }
        std::string title = trim_unicode_space(window.title);
        if (title.empty() || window.pid == 0 || window.pid == own_pid) {
            continue;
        }
        auto existing = record_of(window.pid);
        if (existing == records.end()) {
            ProcessRecord record;
            record.pid = window.pid;
            record.window_title = std::move(title);
            records.push_back(std::move(record));
        } else if (unicode_length(title) > unicode_length(existing->window_title)) {
            existing->window_title = std::move(title);
        }
    }
    for (const auto& stream : streams) {
        // A stream whose process is gone, or not in this system's process
        // table (a sandbox's own ids), cannot be captured by its id.
        if (stream.pid == own_pid || !index.count(stream.pid)) {
            continue;
        }
        const std::uint32_t root = program_root(stream.pid, index);
        // The root is tested against this program again, because a child process running the same
        // executable climbs to it. The record test also merges several streams of one program: the
        // first one gives the title.
        if (root == own_pid || record_of(root) != records.end()) {
            continue;
        }
        std::string title = trim_unicode_space(stream.application_name);
        if (title.empty()) {
            // Cannot throw: the stream's id is in the index, and program_root() climbs only to
            // entries it found there.
            title = index.at(root)->exe_name;
        }
        ProcessRecord record;
        record.pid = root;
        record.window_title = std::move(title);
        records.push_back(std::move(record));
    }
    for (ProcessRecord& record : records) {
        fill_identity(record, index);
        // The label includes the name, script and title, so it is built only after both loops have
        // settled the title.
        record.label = candidate_label(shown_name(record), record.window_title, record.pid);
    }
    // Stable, so records whose names differ only in case, or not at all, keep their order of first
    // appearance.
    std::stable_sort(records.begin(), records.end(),
                     [](const ProcessRecord& a, const ProcessRecord& b) {
                         return fold_case(a.name) < fold_case(b.name);
                     });
    return records;
}

// The functions query the system at each call, so one CandidateSources can serve repeated
// listings; only the own process id is read here, once.
CandidateSources system_candidate_sources() {
    CandidateSources sources;
    sources.supported = [] { return process_loopback_supported(); };
    sources.processes = [] { return platform::read_process_table(); };
    sources.windows = [] { return platform::list_top_level_windows(); };
    sources.streams = [] { return platform::list_server_streams(); };
    sources.own_pid = static_cast<std::uint32_t>(::getpid());
    return sources;
}

CandidateListing list_candidate_processes(const CandidateSources& sources) {
    if (!sources.supported()) {
        return {{}, std::string(CAPTURE_UNAVAILABLE_TEXT)};
    }
    // Fetched before the process snapshot, so a program that has just begun to play is already
    // running when the table is read.
    const auto streams = sources.streams();
    CandidateListing listing;
    listing.records =
        candidates_from(sources.windows(), streams.value_or(std::vector<platform::ServerStream>{}),
                        sources.processes(), sources.own_pid);
    // No answer and an empty answer are kept apart: without an answer the note appears even if
    // windows were found, while the other note needs an answer and an empty list.
    if (!streams) {
        listing.note = SERVER_SILENT_TEXT;
    } else if (listing.records.empty()) {
        listing.note = NO_PROGRAM_PLAYING_TEXT;
    }
    return listing;
}

std::optional<std::size_t> saved_source_choice(const std::vector<ProcessRecord>& records,
                                               int saved_pid, const SourceIdentity& saved) {
    // The name is compared without regard to case, the script exactly. A saved identity without a
    // script accepts any script.
    const auto fits = [&saved](const ProcessRecord& record) {
        return fold_case(record.name) == fold_case(saved.name) &&
               (saved.script.empty() || record.script == saved.script);
    };
    // Skipped when no positive id was saved. A matching id must also fit the saved name, since ids
    // are reused; without a saved name the id alone decides.
    for (std::size_t i = 0; saved_pid > 0 && i < records.size(); ++i) {
        if (static_cast<int>(records[i].pid) == saved_pid &&
            (saved.name.empty() || fits(records[i]))) {
            return i;
        }
    }
    // Falls back to identity: if a program saved as id 500 now runs as 812, its record is found by
    // name. A second fitting record ends the search with none, and an empty saved name skips it.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; !saved.name.empty() && i < records.size(); ++i) {
        if (fits(records[i])) {
            if (found) {
                return std::nullopt;
            }
            found = i;
        }
    }
    return found;
}

CandidateListing list_candidate_processes() {
    return list_candidate_processes(system_candidate_sources());
}

}  // namespace velmora
