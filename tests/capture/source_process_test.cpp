#include <gtest/gtest.h>

#include <map>

#include "capture/source_process.h"

namespace velmora {
namespace {

// Running: 40 "player", 41 "Browser"; by name "player" finds 50 (a new instance).
SourceProcessLookup fake_lookup() {
    static const std::map<std::uint32_t, std::string> running{{40, "player"}, {41, "Browser"}};
    return {[](std::uint32_t pid) -> std::optional<std::string> {
                const auto it = running.find(pid);
                return it == running.end() ? std::nullopt : std::optional(it->second);
            },
            [](std::string_view name) -> std::optional<std::uint32_t> {
                return name == "player" || name == "PLAYER" ? std::optional<std::uint32_t>(50)
                                                            : std::nullopt;
            }};
}

struct SourceCase {
    const char* name;
    int saved_pid;
    const char* saved_name;
    std::optional<std::uint32_t> expected;
};

class SourceTable : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceTable, ChoosesTheProcessToCapture) {
    EXPECT_EQ(resolve_source_pid(GetParam().saved_pid, GetParam().saved_name, fake_lookup()),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SourceTable,
    ::testing::Values(SourceCase{"saved_pid_runs_under_its_name", 40, "player", 40u},
                      SourceCase{"name_compared_ignoring_case", 41, "browser", 41u},
                      SourceCase{"saved_pid_without_a_name_runs", 41, "", 41u},
                      SourceCase{"reused_pid_is_found_again_by_name", 41, "player", 50u},
                      SourceCase{"ended_pid_is_found_again_by_name", 99, "PLAYER", 50u},
                      SourceCase{"no_pid_found_by_name", 0, "player", 50u},
                      SourceCase{"reused_pid_and_no_such_name", 41, "gone", std::nullopt},
                      SourceCase{"ended_pid_without_a_name", 99, "", std::nullopt},
                      SourceCase{"nothing_saved", 0, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
