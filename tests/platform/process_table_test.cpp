#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process_table.h"

namespace velmora::platform {
namespace {

TEST(ProcessTree, RootAndEveryDescendantButNotItsSiblings) {
    const std::vector<ProcessEntry> table{{1, 0, "init"},     {10, 1, "shell"},
                                          {11, 10, "player"}, {12, 11, "helper"},
                                          {13, 1, "other"},   {14, 13, "other-child"}};
    EXPECT_EQ(process_tree(table, 10), (std::set<std::uint32_t>{10, 11, 12}));
    EXPECT_EQ(process_tree(table, 12), (std::set<std::uint32_t>{12}));
    EXPECT_TRUE(process_tree(table, 99).empty()) << "a process that does not run has no tree";
}

TEST(ProcessTree, ExeNameIsTheFileNameOfTheLink) {
    EXPECT_EQ(exe_name_from("/usr/bin/paplay", "paplay"), "paplay");
    EXPECT_EQ(exe_name_from("/opt/x/My Player (deleted)", "My Player"), "My Player");
    EXPECT_EQ(exe_name_from("", "short-name"), "short-name");
}

TEST(ProcessTable, FindsThisProcessWithItsParent) {
    const auto table = read_process_table();
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const ProcessEntry& e) { return e.pid == self; });
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->parent_pid, static_cast<std::uint32_t>(::getppid()));
    EXPECT_EQ(process_exe_name(self), it->exe_name);
    EXPECT_EQ(process_exe_name(0), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
