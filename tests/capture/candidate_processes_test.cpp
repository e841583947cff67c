#include <gtest/gtest.h>

#include "capture/candidate_processes.h"

namespace velmora {
namespace {

using platform::TopLevelWindow;

constexpr std::uint32_t OWN = 500;

const std::map<std::uint32_t, std::string> NAMES{
    {10, "Player"}, {11, "browser"}, {12, "player"}, {13, "zeta"}, {OWN, "velmora"}};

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

TEST_P(CandidateTable, ListsOneRecordPerProcess) {
    EXPECT_EQ(labels(candidates_from(GetParam().windows, NAMES, OWN)), GetParam().expected);
}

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

CandidateSources fake_sources(bool supported, std::vector<TopLevelWindow> windows) {
    CandidateSources sources;
    sources.supported = [supported] { return supported; };
    sources.process_names = [] { return NAMES; };
    sources.windows = [windows] { return windows; };
    sources.own_pid = OWN;
    return sources;
}

TEST(FindPidByName, CandidatesFirstThenEveryProcessIgnoringCase) {
    const auto sources = fake_sources(true, {{12, "second", true}, {10, "first", true}});
    // Both "player" processes have windows; the candidate met first wins.
    EXPECT_EQ(find_pid_by_name("PLAYER", sources), 12u);
    // No window: found in the process list.
    EXPECT_EQ(find_pid_by_name("Browser", sources), 11u);
    EXPECT_EQ(find_pid_by_name("", sources), std::nullopt);
    EXPECT_EQ(find_pid_by_name("nothing", sources), std::nullopt);
}

TEST(FindPidByName, WithoutSupportTheListIsEmptyButTheSearchStillWorks) {
    const auto sources = fake_sources(false, {{11, "Title", true}});
    EXPECT_TRUE(list_candidate_processes(sources).empty());
    EXPECT_EQ(find_pid_by_name("zeta", sources), 13u);
}

TEST(CandidateText, UnicodeFoldingAndTrimming) {
    EXPECT_EQ(fold_case("\u00c9COLE.exe"), "\u00e9cole.exe");
    EXPECT_EQ(trim_unicode_space("\u2003 x y \u3000"), "x y");
    EXPECT_EQ(unicode_length("\u00e9t\u00e9"), 3u);
}

}  // namespace
}  // namespace velmora
