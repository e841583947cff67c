/*
 * Checks how windows and playing streams are turned into the list of programs that can be
 * captured, and how a saved choice is found in that list again. Windows and streams carry pids,
 * which are looked up in one fixed process table; those that belong to one program are merged into
 * one record, and the records are sorted by name. Most tests compare the finished labels, which
 * cover naming, merging and order together. The listing test adds the note that explains an empty
 * or short list, and the last test covers the text helpers for non-ASCII input.
 */
#include <gtest/gtest.h>

#include "capture/candidate_processes.h"

namespace velmora {
namespace {

using platform::TopLevelWindow;

// This pid is in PROCESSES as well, so its absence from the lists comes from the own-pid rule and
// not from being unknown.
constexpr std::uint32_t OWN = 500;

using platform::ProcessEntry;
using platform::ServerStream;

// 20 is paplay (a link to pacat) started from the shell 30; 31 is the
// browser's audio process; 40 runs a script whose worker 41 plays too.
const std::vector<ProcessEntry> PROCESSES{
    {1, 0, "systemd", {}, ""},
    {10, 1, "Player", {}, ""},
    {11, 1, "browser", {}, ""},
    {12, 1, "player", {}, ""},
    {13, 1, "zeta", {}, ""},
    {20, 30, "pacat", {"paplay", "tone.wav"}, "/home/op"},
    {30, 1, "bash", {"bash"}, "/home/op"},
    {31, 11, "browser", {}, ""},
    {40, 1, "python3.11", {"python3", "player.py"}, "/opt/radio"},
    {41, 40, "python3.11", {"python3", "player.py"}, "/opt/radio"},
    {OWN, 1, "velmora", {}, ""}};

// Keeps the order of the records, so comparing labels checks the sorting as well as the texts.
std::vector<std::string> labels(const std::vector<ProcessRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
        out.push_back(r.label);
    }
    return out;
}

struct CandidateCase {
    const char* name;
    std::vector<TopLevelWindow> windows;
    std::vector<std::string> expected;
};

class CandidateTable : public ::testing::TestWithParam<CandidateCase> {};

// No streams are passed, so the records here come from windows alone.
TEST_P(CandidateTable, ListsOneRecordPerProcess) {
    EXPECT_EQ(labels(candidates_from(GetParam().windows, {}, PROCESSES, OWN)), GetParam().expected);
}

// A label is the executable, a dash, the title and the pid. In the case on lengths, the accented
// title takes 6 bytes in UTF-8 against 4 for "abcd", so counting bytes would pick the wrong one. A
// window whose pid is not in the table is still listed, under a name made from the pid.
INSTANTIATE_TEST_SUITE_P(
    Rules, CandidateTable,
    ::testing::Values(
        CandidateCase{"longest_title_wins_whichever_came_first",
                      {{11, "Short", true}, {11, "A longer title", true}, {11, "Mid one", true}},
                      {"browser \u2014 A longer title (PID 11)"}},
        CandidateCase{"equal_length_keeps_the_first",
                      {{11, "First", true}, {11, "Later", true}},
                      {"browser \u2014 First (PID 11)"}},
        // Lengths count characters, not bytes: "Ééé" is shorter than "abcd".
        CandidateCase{"length_in_characters",
                      {{11, "abcd", true}, {11, "\u00c9\u00e9\u00e9", true}},
                      {"browser \u2014 abcd (PID 11)"}},
        CandidateCase{"blank_titles_skipped_and_titles_trimmed",
                      {{11, "   ", true}, {13, "\u00a0 Zed \t", true}},
                      {"zeta \u2014 Zed (PID 13)"}},
        CandidateCase{"hidden_own_and_pid_zero_never_listed",
                      {{11, "Hidden", false}, {OWN, "Velmora", true}, {0, "Nobody", true}},
                      {}},
        CandidateCase{
            "unknown_process_named_by_pid", {{99, "New", true}}, {"pid-99 \u2014 New (PID 99)"}},
        // Case-folded sort, stable: "Player" (10) and "player" (12) keep the
        // order in which their windows were met.
        CandidateCase{
            "case_folded_sort_keeps_first_met_order",
            {{13, "Z", true}, {12, "second exe", true}, {11, "B", true}, {10, "first exe", true}},
            {"browser \u2014 B (PID 11)", "player \u2014 second exe (PID 12)",
             "Player \u2014 first exe (PID 10)", "zeta \u2014 Z (PID 13)"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StreamCase {
    const char* name;
    std::vector<TopLevelWindow> windows;
    std::vector<ServerStream> streams;
    std::vector<std::string> expected;
};

class StreamTable : public ::testing::TestWithParam<StreamCase> {};

// Windows and streams are given together, so this covers which of the two supplies the title and
// which process stands for the program.
TEST_P(StreamTable, ListsEveryProgramThatPlays) {
    EXPECT_EQ(labels(candidates_from(GetParam().windows, GetParam().streams, PROCESSES, OWN)),
              GetParam().expected);
}

// Process 31 plays but its parent 11 is the same executable, so the record carries pid 11; 20
// stays itself because its parent 30 is bash. A usable window title goes before the stream's name,
// and the stream's name before the bare executable. For the script, worker 41 is folded into 40
// and the name "ALSA plug-in" is kept over the blank one. Unlike a window, a stream with an
// unknown pid such as 999 is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, StreamTable,
    ::testing::Values(StreamCase{"windowless_player_by_its_stream_name",
                                 {},
                                 {{20, "paplay"}},
                                 {"pacat \u2014 paplay (PID 20)"}},
                      // Not the shell it was started from: capturing that would take in
                      // everything else the shell runs.
                      StreamCase{"a_different_executable_above_is_another_program",
                                 {{30, "Terminal", true}},
                                 {{20, "paplay"}},
                                 {"bash \u2014 Terminal (PID 30)", "pacat \u2014 paplay (PID 20)"}},
                      StreamCase{"an_audio_process_stands_for_its_windowed_program",
                                 {{11, "Radio - Browser", true}},
                                 {{31, "Browser audio"}},
                                 {"browser \u2014 Radio - Browser (PID 11)"}},
                      StreamCase{"an_unshown_or_untitled_window_does_not_title_it",
                                 {{11, "Hidden", false}, {11, "", true}},
                                 {{31, "Browser audio"}},
                                 {"browser \u2014 Browser audio (PID 11)"}},
                      StreamCase{"workers_of_one_script_are_one_program_named_by_the_script",
                                 {},
                                 {{41, "ALSA plug-in"}, {40, ""}},
                                 {"python3.11 player.py \u2014 ALSA plug-in (PID 40)"}},
                      StreamCase{"blank_stream_name_gives_the_executable",
                                 {},
                                 {{13, "  "}},
                                 {"zeta \u2014 zeta (PID 13)"}},
                      StreamCase{"own_and_unknown_processes_never_listed",
                                 {},
                                 {{OWN, "Velmora"}, {999, "sandboxed"}},
                                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The streams are given with 41 first, yet pacat leads, because the records are sorted. The script
// is kept as a full path, /opt/radio joined with player.py, although the label shows just the file
// name. The arguments of pacat do not count as a script, so that field stays empty.
TEST(CandidateRecords, KeepWhatFindsTheProgramAgain) {
    const auto records = candidates_from({}, {{41, "x"}, {20, "paplay"}}, PROCESSES, OWN);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "pacat");
    EXPECT_EQ(records[0].script, "");
    EXPECT_EQ(records[1].name, "python3.11");
    EXPECT_EQ(records[1].script, "/opt/radio/player.py");
}

CandidateSources fake_sources(bool supported, std::vector<TopLevelWindow> windows,
                              std::optional<std::vector<ServerStream>> streams) {
    // The callbacks hold copies of the arguments. They run after this function has returned, when
    // references to its parameters would dangle.
    CandidateSources sources;
    sources.supported = [supported] { return supported; };
    sources.processes = [] { return PROCESSES; };
    sources.windows = [windows] { return windows; };
    sources.streams = [streams] { return streams; };
    sources.own_pid = OWN;
    return sources;
}

TEST(CandidateListing, SaysWhyTheListIsEmptyOrShort) {
    const struct {
        const char* name;
        bool supported;
        std::vector<TopLevelWindow> windows;
        // An empty list and no value differ: the first means the server answered that nothing
        // plays, the second that it gave no answer.
        std::optional<std::vector<ServerStream>> streams;
        std::size_t records;
        std::string_view note;
    } cases[] = {
        {"nothing plays", true, {}, std::vector<ServerStream>{}, 0, NO_PROGRAM_PLAYING_TEXT},
        {"a window is listed", true, {{13, "Z", true}}, std::vector<ServerStream>{}, 1, ""},
        {"a stream is listed", true, {}, std::vector<ServerStream>{{20, "paplay"}}, 1, ""},
        {"server silent", true, {{13, "Z", true}}, std::nullopt, 1, SERVER_SILENT_TEXT},
        {"no capture", false, {{13, "Z", true}}, std::nullopt, 0, CAPTURE_UNAVAILABLE_TEXT},
    };
    // Two cases pin what goes first. With a silent server the window is still listed and the note
    // tells that the list may be short. Without capture support nothing is listed, and that note
    // replaces the one about the server even though the streams are missing too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto listing =
            list_candidate_processes(fake_sources(c.supported, c.windows, c.streams));
        EXPECT_EQ(listing.records.size(), c.records);
        EXPECT_EQ(listing.note, c.note);
    }
}

TEST(SavedSourceChoice, FindsTheSavedProgramButNeverPicksANamesake) {
    // Four records result: 10 and 12, whose names differ only in case, then 13, and 40 from its
    // stream.
    const auto records = candidates_from({{10, "A", true}, {12, "B", true}, {13, "Z", true}},
                                         {{40, "radio"}}, PROCESSES, OWN);
    // No choice becomes 0, which cannot be mistaken for a record because pid 0 is not listed.
    const auto pid_of = [&](std::optional<std::size_t> i) {
        return i ? static_cast<int>(records[*i].pid) : 0;
    };
    // The saved pid counts if its record still has the saved name, or if no name was saved.
    // Otherwise name and script decide: pid 13 is now zeta, so the saved script leads to 40.
    // "ZETA" finds 13 because case is ignored, and for the same reason "player" fits both 10 and
    // 12, so neither is chosen.
    const struct {
        const char* name;
        int saved_pid;
        SourceIdentity saved;
        int expected;
    } cases[] = {
        {"saved pid still that program", 12, {"player", ""}, 12},
        {"saved pid without a name", 13, {"", ""}, 13},
        {"saved pid now another program", 13, {"python3.11", "/opt/radio/player.py"}, 40},
        {"restarted with a new pid", 99, {"ZETA", ""}, 13},
        {"script must match", 99, {"python3.11", "/opt/other.py"}, 0},
        {"two namesakes", 99, {"player", ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pid_of(saved_source_choice(records, c.saved_pid, c.saved)), c.expected);
    }
}

TEST(CandidateText, UnicodeFoldingAndTrimming) {
    // The capital letter outside ASCII must be folded too; lowering A to Z alone would leave it as
    // it is.
    EXPECT_EQ(fold_case("\u00c9COLE.exe"), "\u00e9cole.exe");
    // Both outer spaces are multi-byte characters that a byte-wise trim would miss. The space
    // inside the text stays.
    EXPECT_EQ(trim_unicode_space("\u2003 x y \u3000"), "x y");
    // Three characters in five bytes of UTF-8.
    EXPECT_EQ(unicode_length("\u00e9t\u00e9"), 3u);
}

}  // namespace
}  // namespace velmora
