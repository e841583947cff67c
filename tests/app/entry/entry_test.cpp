/*
 * Runs the built program in a shell with no display to connect to, then checks its exit status and
 * the crash log it leaves behind. The log is the real one in the crash log folder, not a scratch
 * copy.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/crash_log.h"

namespace velmora {
namespace {

// Without a display the toolkit cannot start: the guarded start-up ends in
// the crash path, which writes the crash log and exits with status 1.
TEST(ProgramEntry, AStartUpFailureWritesTheCrashLogAndExitsWithOne) {
    const std::string folder = crash_log_folder();
    ASSERT_FALSE(folder.empty());
    const std::string crash_log = folder + "/crash.log";
    // A log left by an earlier run could otherwise pass for this one's.
    std::filesystem::remove(crash_log);

    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") +
                                VELMORA_PROGRAM + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so a death by signal is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::ifstream file(crash_log, std::ios::binary);
    ASSERT_TRUE(file) << "no crash log at " << crash_log;
    std::ostringstream text;
    text << file.rdbuf();
    const std::string report = text.str();
    const std::string last_line =
        "std::runtime_error: The window toolkit could not start (is a display available?)\r\n";
    ASSERT_GE(report.size(), last_line.size());
    // Only the end is compared, leaving the text before it free.
    EXPECT_EQ(report.substr(report.size() - last_line.size()), last_line);
    for (std::size_t at = report.find('\n'); at != std::string::npos;
         at = report.find('\n', at + 1)) {
        // Keeps the index at - 1 below from going under zero.
        ASSERT_GT(at, 0u);
        EXPECT_EQ(report[at - 1], '\r') << "every line break is CR LF";
    }
}

}  // namespace
}  // namespace velmora
