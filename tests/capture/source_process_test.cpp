/*
 * Tests how a saved audio source is recognised again among running processes, using made-up data
 * instead of the real process list. The first group derives the script or module an interpreter
 * runs from its arguments; that text, with the executable's name, forms the identity the later
 * groups search for in a fixed process table. A search may settle on a PID only when one program
 * fits, and the expected match count tells "not running" from "ambiguous". The expectations depend
 * on exact rows of the table, so a new row can change the counts of several cases.
 */
#include <gtest/gtest.h>

#include <map>

#include "capture/source_process.h"

namespace velmora {
namespace {

using platform::ProcessEntry;

// `exe` is the executable's name and `args` the full command line with its first word, which may
// differ: python3.11 is started as python3. An empty `expected` means that there is no separate
// program to name.
struct ScriptCase {
    const char* name;
    const char* exe;
    std::vector<std::string> args;
    const char* expected;
};

class InterpretedProgram : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(InterpretedProgram, NamesWhatTheInterpreterRuns) {
    // The last argument is the working folder that relative scripts are resolved against:
    // "../p.py" becomes /home/op/p.py.
    EXPECT_EQ(interpreted_program(GetParam().exe, GetParam().args, "/home/op/radio"),
              GetParam().expected);
}

// Options that take a value must consume it, or "dev" after -X, the path after -cp or "x" after
// --require would pass for the program. Modules and shell commands keep their -m or -c prefix, and
// a Java main class is joined to the working folder like a relative path.
INSTANTIATE_TEST_SUITE_P(
    Rules, InterpretedProgram,
    ::testing::Values(
        ScriptCase{"relative_script_made_absolute",
                   "python3.11",
                   {"python3", "play.py"},
                   "/home/op/radio/play.py"},
        ScriptCase{"options_before_the_script",
                   "python3",
                   {"python3", "-u", "-X", "dev", "../p.py"},
                   "/home/op/p.py"},
        ScriptCase{"module", "python3", {"python3", "-m", "radio.play", "x.wav"}, "-m radio.play"},
        ScriptCase{
            "jar", "java", {"java", "-Xmx1g", "-jar", "/opt/playout.jar"}, "/opt/playout.jar"},
        ScriptCase{"class_path_value_is_not_the_program",
                   "java",
                   {"java", "-cp", "lib/a.jar", "org.radio.Main"},
                   "/home/op/radio/org.radio.Main"},
        ScriptCase{"node_with_a_preload",
                   "node",
                   {"node", "--require", "x", "/srv/app.js"},
                   "/srv/app.js"},
        ScriptCase{"shell_script",
                   "bash",
                   {"/bin/bash", "/usr/local/bin/playout"},
                   "/usr/local/bin/playout"},
        ScriptCase{"shell_command", "dash", {"sh", "-c", "exec mpv x"}, "-c exec mpv x"},
        ScriptCase{"interactive_interpreter", "python3", {"python3"}, ""},
        ScriptCase{"plain_executable", "pacat", {"paplay", "tone.wav"}, ""},
        ScriptCase{"interpreter_like_names_are_not", "nodeplayer", {"nodeplayer", "x"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 40 plays a file; 41 and 44 are two instances of one executable, 45 one more
// of another session; 50 and 51
// run two scripts under one interpreter, 52 is 50's worker; 60 is paplay.
const std::vector<ProcessEntry> TABLE{{1, 0, "systemd", {}, ""},
                                      {40, 1, "player", {"player"}, ""},
                                      {41, 1, "twin", {"twin"}, ""},
                                      {44, 1, "twin", {"twin"}, ""},
                                      {45, 1, "twin", {"twin"}, ""},
                                      {50, 1, "python3.11", {"python3", "play.py"}, "/opt/a"},
                                      {51, 1, "python3.11", {"python3", "other.py"}, "/opt/a"},
                                      {52, 50, "python3.11", {"python3", "play.py"}, "/opt/a"},
                                      {60, 1, "pacat", {"paplay", "x.wav"}, "/tmp"},
                                      {70, 1, "player", {"player"}, ""}};

// Builds a lookup from a table: one entry by PID, the whole list, PID 70 and a test for the
// session. The lambdas hold copies, so the lookup does not depend on the argument's lifetime. PID
// 70 is a second "player", and the cases expect only 40 to match that name, so 70 must be left out
// of the search.
SourceProcessLookup table_lookup(std::vector<ProcessEntry> table) {
    return {[table](std::uint32_t pid) -> std::optional<ProcessEntry> {
                for (const auto& entry : table) {
                    if (entry.pid == pid) {
                        return entry;
                    }
                }
                return std::nullopt;
            },
            [table] { return table; }, 70,
            // 45 plays on another session's server.
            [](std::uint32_t pid) { return pid != 45; }};
}

// `matches` is checked even without a PID: 0 means that nothing fits, 2 that the choice would be a
// guess.
struct SearchCase {
    const char* name;
    int saved_pid;
    SourceIdentity saved;
    std::optional<std::uint32_t> pid;
    std::size_t matches;
};

class FindSource : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindSource, FindsTheSavedProgramOnly) {
    const SourceSearch found =
        find_source_process(GetParam().saved_pid, GetParam().saved, table_lookup(TABLE));
    EXPECT_EQ(found.pid, GetParam().pid);
    EXPECT_EQ(found.matches, GetParam().matches);
}

// Names compare without regard to case, and against the name a program was started as, so "paplay"
// finds pacat. A saved PID counts only if the program still fits: 41 is now "twin", so "player"
// leads to 40. With no name saved, the PID alone decides. 50 and its worker 52 run the same script
// but count once, as 52 is the child of 50. "twin" gives 2 matches, 41 and 44, because 45 belongs
// to another session.
INSTANTIATE_TEST_SUITE_P(
    Rules, FindSource,
    ::testing::Values(
        SearchCase{"saved_pid_still_that_program", 40, {"PLAYER", ""}, 40u, 1},
        SearchCase{"restarted_with_a_new_pid", 99, {"player", ""}, 40u, 1},
        SearchCase{"reused_pid_is_not_taken", 41, {"player", ""}, 40u, 1},
        SearchCase{"saved_pid_without_a_name", 41, {"", ""}, 41u, 1},
        SearchCase{"two_namesakes_none_taken", 99, {"twin", ""}, std::nullopt, 2},
        SearchCase{"another_sessions_program_is_never_taken", 45, {"twin", ""}, std::nullopt, 2},
        SearchCase{"script_tells_namesakes_apart", 99, {"python3.11", "/opt/a/play.py"}, 50u, 1},
        SearchCase{
            "interpreter_without_script_has_namesakes", 99, {"python3.11", ""}, std::nullopt, 2},
        SearchCase{"script_not_running", 51, {"python3.11", "/opt/a/gone.py"}, std::nullopt, 0},
        SearchCase{"found_by_the_name_it_was_started_as", 0, {"paplay", ""}, 60u, 1},
        SearchCase{"not_running", 99, {"radio", ""}, std::nullopt, 0},
        SearchCase{"nothing_saved", 0, {"", ""}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A looser check than the search: it looks at one PID and at the executable, not at the script.
TEST(SourceProcessRuns, OnlyWhileThePidIsStillThatProgram) {
    const auto lookup = table_lookup(TABLE);
    EXPECT_TRUE(source_process_runs(50, {"python3.11", "/opt/a/play.py"}, lookup));
    // The script is not asked again of the captured process (its working folder
    // may have changed since); another executable under the pid is.
    EXPECT_TRUE(source_process_runs(51, {"python3.11", "/opt/a/play.py"}, lookup));
    // 41 runs "twin", so the PID now belongs to another program.
    EXPECT_FALSE(source_process_runs(41, {"python3.11", "/opt/a/play.py"}, lookup));
    // No process has PID 99, so a matching "player" elsewhere does not help.
    EXPECT_FALSE(source_process_runs(99, {"player", ""}, lookup));
    // With no name saved, it is enough that the PID is in use.
    EXPECT_TRUE(source_process_runs(41, {"", ""}, lookup));
}

// A script shows as its file name and a module without "-m ". A shell command has no short name of
// its own, so the executable stands for it, as it does when no script is saved.
TEST(IdentityDisplayName, ScriptElseExecutable) {
    EXPECT_EQ(identity_display_name({"python3", "/opt/a/play.py"}), "play.py");
    EXPECT_EQ(identity_display_name({"python3", "-m radio.play"}), "radio.play");
    EXPECT_EQ(identity_display_name({"dash", "-c exec mpv x"}), "dash");
    EXPECT_EQ(identity_display_name({"pacat", ""}), "pacat");
}

}  // namespace
}  // namespace velmora
