/*
 * Checks where the program finds its resources and which folder it proposes for the audit trail.
 * The folder choice goes through a function that takes the desktop and home as arguments, so most
 * cases need no environment; the last test runs the full lookup through HOME and the user-dirs
 * file. Which folders exist beforehand decides the outcome, so each case sets them up first.
 */
#include "app/resource_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/rules/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

TEST(ResourceDir, IsTheFolderOfTheRunningExecutable) {
    const std::string folder = _resource_dir();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::path(folder).is_absolute());
    // Compares the folders themselves rather than their spelling, so a symbolic link in either
    // path does no harm.
    EXPECT_TRUE(fs::equivalent(folder, fs::read_symlink("/proc/self/exe").parent_path()));
}

class DefaultAuditTrailFolder : public ::testing::Test {
protected:
    TempFolder temp;
    // Built from temp, which must therefore stay declared above it.
    std::string home = temp / "home";
    // Makes the home but no Desktop inside it; a test that needs one creates it.
    void SetUp() override { fs::create_directories(home); }
};

TEST_F(DefaultAuditTrailFolder, AnExistingDesktopWinsEvenOverTheHomeDesktop) {
    fs::create_directories(temp / "redirected");
    fs::create_directories(home + "/Desktop");
    EXPECT_EQ(default_audit_trail_folder_from(temp / "redirected", home), temp / "redirected");
}

TEST_F(DefaultAuditTrailFolder, AMissingDesktopFallsBackToTheHomeDesktop) {
    fs::create_directories(home + "/Desktop");
    EXPECT_EQ(default_audit_trail_folder_from(temp / "gone", home), home + "/Desktop");
    EXPECT_EQ(default_audit_trail_folder_from("", home), home + "/Desktop");
}

TEST_F(DefaultAuditTrailFolder, CreatesTheHomeDesktopWhenNoCandidateExists) {
    // None of the parent folders exist either, so the whole chain has to be created.
    const std::string nested_home = temp / "a/b/home";
    EXPECT_EQ(default_audit_trail_folder_from("", nested_home), nested_home + "/Desktop");
    EXPECT_TRUE(fs::is_directory(nested_home + "/Desktop"));
    // A second call finds the folder it made.
    EXPECT_EQ(default_audit_trail_folder_from("", nested_home), nested_home + "/Desktop");
}

TEST_F(DefaultAuditTrailFolder, AFileWhereTheDesktopWouldBeGivesTheHomeFolder) {
    // Both candidates are this same path, which is neither a folder nor free to become one,
    // leaving the home itself.
    std::ofstream(home + "/Desktop") << "not a folder";
    EXPECT_EQ(default_audit_trail_folder_from(home + "/Desktop", home), home);
}

TEST_F(DefaultAuditTrailFolder, WithoutAnyHomeTheResultIsEmptyNeverRelative) {
    EXPECT_EQ(default_audit_trail_folder_from("", ""), "");
    // An empty home must not lead to a Desktop folder in the working directory.
    EXPECT_FALSE(fs::exists("Desktop"));
}

TEST(DefaultAuditTrailFolderFromEnvironment, UsesTheUserDirsDesktop) {
    TempFolder temp;
    ScopedEnv env;
    env.set("HOME", temp.path().string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    fs::create_directories(temp / ".config");
    // The folder must exist, since a configured desktop that is missing gives way to the home's
    // Desktop.
    fs::create_directories(temp / "Escritorio");
    std::ofstream(temp / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n";
    EXPECT_EQ(default_audit_trail_folder(), temp / "Escritorio");
}

}  // namespace
}  // namespace velmora
