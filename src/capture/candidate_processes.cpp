#include "capture/candidate_processes.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/process_table.h"
#include "support/windows_version.h"

namespace velmora {
namespace {

struct GFreer {
    void operator()(gchar* text) const { g_free(text); }
};

// Invalid UTF-8 (a title in a legacy encoding) is taken byte for byte rather
// than dropped, so such a window still shows up.
bool valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

}  // namespace

std::string fold_case(std::string_view text) {
    if (!valid_utf8(text)) {
        std::string lowered(text);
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
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) {
        begin = g_utf8_next_char(begin);
    }
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (previous == nullptr || !g_unichar_isspace(g_utf8_get_char(previous))) {
            break;
        }
        end = previous;
    }
    return std::string(begin, end);
}

std::size_t unicode_length(std::string_view text) {
    if (!valid_utf8(text)) {
        return text.size();
    }
    return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

std::string candidate_label(const std::string& name, const std::string& title, std::uint32_t pid) {
    return name + " \u2014 " + title + " (PID " + std::to_string(pid) + ")";
}

std::vector<ProcessRecord> candidates_from(const std::vector<platform::TopLevelWindow>& windows,
                                           const std::map<std::uint32_t, std::string>& names,
                                           std::uint32_t own_pid) {
    std::vector<ProcessRecord> records;  // in order of first appearance
    for (const auto& window : windows) {
        if (!window.visible) {
            continue;
        }
        std::string title = trim_unicode_space(window.title);
        if (title.empty() || window.pid == 0 || window.pid == own_pid) {
            continue;
        }
        const auto known = names.find(window.pid);
        std::string name =
            known != names.end() ? known->second : "pid-" + std::to_string(window.pid);
        auto existing = std::find_if(records.begin(), records.end(),
                                     [&](const ProcessRecord& r) { return r.pid == window.pid; });
        if (existing != records.end()) {
            if (unicode_length(title) <= unicode_length(existing->window_title)) {
                continue;
            }
            existing->label = candidate_label(name, title, window.pid);
            existing->name = std::move(name);
            existing->window_title = std::move(title);
            continue;
        }
        std::string label = candidate_label(name, title, window.pid);
        records.push_back({window.pid, std::move(name), std::move(title), std::move(label)});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const ProcessRecord& a, const ProcessRecord& b) {
                         return fold_case(a.name) < fold_case(b.name);
                     });
    return records;
}

CandidateSources system_candidate_sources() {
    CandidateSources sources;
    sources.supported = [] { return process_loopback_supported(); };
    sources.process_names = [] {
        std::map<std::uint32_t, std::string> names;
        for (auto& entry : platform::read_process_table()) {
            names.emplace(entry.pid, std::move(entry.exe_name));
        }
        return names;
    };
    sources.windows = [] { return platform::list_top_level_windows(); };
    sources.own_pid = static_cast<std::uint32_t>(::getpid());
    return sources;
}

std::vector<ProcessRecord> list_candidate_processes(const CandidateSources& sources) {
    if (!sources.supported()) {
        return {};
    }
    const auto names = sources.process_names();
    return candidates_from(sources.windows(), names, sources.own_pid);
}

std::vector<ProcessRecord> list_candidate_processes() {
    return list_candidate_processes(system_candidate_sources());
}

std::optional<std::uint32_t> find_pid_by_name(std::string_view process_name,
                                              const CandidateSources& sources) {
    if (process_name.empty()) {
        return std::nullopt;
    }
    const std::string target = fold_case(process_name);
    for (const auto& record : list_candidate_processes(sources)) {
        if (fold_case(record.name) == target) {
            return record.pid;
        }
    }
    for (const auto& [pid, name] : sources.process_names()) {
        if (pid != 0 && fold_case(name) == target) {
            return pid;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> find_pid_by_name(std::string_view process_name) {
    return find_pid_by_name(process_name, system_candidate_sources());
}

}  // namespace velmora
