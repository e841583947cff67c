/*
 * Checks the process table in two ways. The tree, name, command line and sound server rules get
 * made-up input, so their results do not depend on the machine. The last test reads the real table
 * and looks for the test process itself, whose ids are known from getpid and getppid.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process_table.h"

namespace velmora::platform {
namespace {

TEST(ProcessTree, RootAndEveryDescendantButNotItsSiblings) {
    const auto entry = [](std::uint32_t pid, std::uint32_t parent, const char* name) {
        return ProcessEntry{pid, parent, name, {}, ""};
    };
    // Two branches under process 1: 10, 11 and 12 form a chain, 13 and 14 a second branch. From 10
    // the result must reach the grandchild 12 but take in neither the parent 1 nor the branch of
    // 13.
    const std::vector<ProcessEntry> table{entry(1, 0, "init"),     entry(10, 1, "shell"),
                                          entry(11, 10, "player"), entry(12, 11, "helper"),
                                          entry(13, 1, "other"),   entry(14, 13, "other-child")};
    EXPECT_EQ(process_tree(table, 10), (std::set<std::uint32_t>{10, 11, 12}));
    EXPECT_EQ(process_tree(table, 12), (std::set<std::uint32_t>{12}));
    EXPECT_TRUE(process_tree(table, 99).empty()) << "a process that does not run has no tree";
}

TEST(ProcessTree, ExeNameIsTheFileNameOfTheLink) {
    EXPECT_EQ(exe_name_from("/usr/bin/paplay", "paplay"), "paplay");
    // Linux adds " (deleted)" to the link of a program whose file is gone, for example after an
    // update; it is no part of the name.
    EXPECT_EQ(exe_name_from("/opt/x/My Player (deleted)", "My Player"), "My Player");
    // With no readable link, the short name given as second argument is the answer.
    EXPECT_EQ(exe_name_from("", "short-name"), "short-name");
}

TEST(ProcessTable, CommandLineAndSoundServerFromTheirNulSeparatedFiles) {
    using Args = std::vector<std::string>;
    // The length is passed because a std::string built from the bare literal would stop at the
    // first NUL. Two NULs in a row mean an empty argument, which must keep its place.
    EXPECT_EQ(split_command_line(std::string("python3\0play.py\0\0x\0", 18)),
              (Args{"python3", "play.py", "", "x"}));
    EXPECT_EQ(split_command_line(std::string("kept\0no end", 12)), (Args{"kept", "no end"}));
    EXPECT_EQ(split_command_line(""), Args{});

    // PULSE_SERVER wins over the runtime folder even when it comes later in the list, and a
    // variable set to nothing counts as unset.
    const struct {
        Args environment;
        const char* address;
    } cases[] = {
        {{"HOME=/h", "XDG_RUNTIME_DIR=/run/user/1000"}, "/run/user/1000/pulse/native"},
        {{"XDG_RUNTIME_DIR=/run/user/1000", "PULSE_SERVER=unix:/tmp/s"}, "unix:/tmp/s"},
        {{"PULSE_SERVER=", "XDG_RUNTIME_DIR="}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sound_server_address(c.environment), c.address);
    }
}

TEST(ProcessTable, FindsThisProcessWithItsParent) {
    const auto table = read_process_table();
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const ProcessEntry& e) { return e.pid == self; });
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->parent_pid, static_cast<std::uint32_t>(::getppid()));
    EXPECT_EQ(process_exe_name(self), it->exe_name);
    // No process has an entry for id 0, so there is no name to give.
    EXPECT_EQ(process_exe_name(0), std::nullopt);
    EXPECT_EQ(it->args.empty(), false);
    EXPECT_EQ(process_sound_server(self), own_sound_server());
}

}  // namespace
}  // namespace velmora::platform
