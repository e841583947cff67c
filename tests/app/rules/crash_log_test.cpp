/*
 * Checks the path of a crash report from the exception in flight to the file on disk and the
 * message shown to the user. The report and the message are read inside a catch block, where the
 * current exception exists. The file tests point environment variables at a temporary folder and
 * compare raw bytes, so line breaks count.
 */
#include "app/crash_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "app/rules/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// Binary mode keeps the line breaks as stored. A file that cannot be opened reads as an empty
// string.
std::string read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ToCrlf, WritesEveryKindOfLineBreakAsCrLf) {
    // A CR LF pair counts as one break: in the row with CR LF followed by a lone LF, the result is
    // two CR LF pairs, with no doubled CR. Bytes above 0x7f pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\n\n", "\r\n\r\n"},
        {"a\r\n\nb", "a\r\n\r\nb"},
        {"caf\xc3\xa9\n", "caf\xc3\xa9\r\n"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(to_crlf(in), out) << in;
    }
}

TEST(FatalErrorMessage, NamesTheCrashLogOnlyWhenOneWasWritten) {
    EXPECT_EQ(fatal_error_message("boom", "/s/Velmora/crash.log"),
              "A critical error occurred:\n\nboom\n\nDetails saved to:\n/s/Velmora/crash.log");
    EXPECT_EQ(fatal_error_message("boom", ""), "A critical error occurred:\n\nboom");
}

TEST(CurrentErrorReport, EndsWithKindAndMessageAndALineBreak) {
    try {
        throw std::invalid_argument("bad start");
    } catch (...) {
        const std::string report = current_error_report();
        EXPECT_NE(report.find("std::invalid_argument: bad start\n"), std::string::npos) << report;
        EXPECT_EQ(report.back(), '\n');
        EXPECT_EQ(current_error_message(), "bad start");
    }
    try {
        // An int is not a std::exception and carries no text, so the message is a fixed phrase,
        // yet the report must still hold something.
        throw 42;
    } catch (...) {
        EXPECT_EQ(current_error_message(), "unknown error");
        EXPECT_FALSE(current_error_report().empty());
    }
}

// The environment object is declared last and so is destroyed first, while the folder still
// exists.
class CrashLogFile : public ::testing::Test {
protected:
    TempFolder temp;
    ScopedEnv env;
};

TEST_F(CrashLogFile, GoesUnderTheStateFolderWithCrLfAndOnlyTheLastReport) {
    env.set("XDG_STATE_HOME", temp / "state");
    const std::string path = _write_crash_log("first\nreport\n");
    EXPECT_EQ(path, temp / "state/Velmora/crash.log");
    EXPECT_EQ(read_bytes(path), "first\r\nreport\r\n");

    // The second report replaces the first instead of being appended, and the path stays the same.
    EXPECT_EQ(_write_crash_log("second\n"), path);
    EXPECT_EQ(read_bytes(path), "second\r\n");
}

TEST_F(CrashLogFile, FallsBackToTheHomeFolderWithoutAStateFolder) {
    env.set("HOME", temp.path().string());
    env.set("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(crash_log_folder(), temp / ".local/state/Velmora");
    env.set("XDG_STATE_HOME", "");
    EXPECT_EQ(crash_log_folder(), temp / ".local/state/Velmora");
}

TEST_F(CrashLogFile, AFolderThatCannotBeMadeGivesNoPath) {
    // A regular file already holds the name, so no folder can be created there; the failure comes
    // back as an empty path, not an exception.
    std::ofstream(temp / "Velmora") << "a file, not a folder";
    EXPECT_EQ(write_crash_log_into(temp / "Velmora", "report"), "");
    EXPECT_EQ(write_crash_log_into("", "report"), "");

    fs::create_directories(temp / "locked");
    // Without write permission on the parent, the subfolder cannot be created.
    fs::permissions(temp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (access((temp / "locked").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(write_crash_log_into(temp / "locked/Velmora", "report"), "");
    }
    // Runs even if the check above fails, because EXPECT does not leave the test.
    fs::permissions(temp / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace velmora
