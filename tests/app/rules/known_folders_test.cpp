/*
 * Checks how the home, desktop and state folders are found from environment variables, the
 * user-dirs file and fallbacks. The parser is tested alone on text, then the lookups run against a
 * temporary home. Within a test the steps build on each other: a file or variable set earlier
 * stays in force until a later step overrides it.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/rules/temp_folder.h"

namespace velmora::platform {
namespace {

using velmora::testing::ScopedEnv;
using velmora::testing::TempFolder;

// An empty desktop means that the text gives no usable entry.
struct UserDirsCase {
    const char* text;
    const char* home;
    const char* desktop;
};

TEST(ParseUserDirsDesktop, ReadsTheDesktopEntryLikeAShellWould) {
    // The variable is expanded only as a whole name, at the end or before a slash: $HOME/Desktop
    // becomes /home/ann/Desktop, while $HOMER/Desktop is refused. Escaped quotes are unescaped, a
    // trailing slash is dropped, and blanks around the name and the equals sign are accepted.
    const UserDirsCase cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ann", "/home/ann/Desktop"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         "/home/ann", "/home/ann/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/data/desk\"", "/home/ann", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/ann", "/home/ann"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"/\"", "/home/ann", "/home/ann/My \"Desk\""},
        {"  XDG_DESKTOP_DIR = \"/a\"\r\n", "/home/ann", "/a"},
        // The last valid entry wins, an invalid later one clears an earlier one.
        {"XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"\n", "/home/ann", "/b"},
        {"XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"relative\"\n", "/home/ann", ""},
        // Never a relative path, never a home that is not known.
        {"XDG_DESKTOP_DIR=\"Desktop\"", "/home/ann", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "", ""},
        {"XDG_DESKTOP_DIR=\"$HOMER/Desktop\"", "/home/ann", ""},
        {"XDG_DESKTOP_DIR=/unquoted", "/home/ann", ""},
        {"XDG_DESKTOP_DIR=\"/unterminated", "/home/ann", ""},
        {"XDG_DESKTOP_DIRECTORY=\"/other\"", "/home/ann", ""},
        {"", "/home/ann", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_user_dirs_desktop(c.text, c.home), c.desktop) << c.text;
    }
}

class KnownFoldersTest : public ::testing::Test {
protected:
    TempFolder temp;
    ScopedEnv env;
};

TEST_F(KnownFoldersTest, HomeComesFromHomeElseThePasswordDatabase) {
    env.set("HOME", temp.path().string());
    EXPECT_EQ(home_folder(), temp.path().string());

    env.set("HOME", std::nullopt);
    // Kept for the last step, where a relative HOME must give the same answer as an unset one.
    const std::string from_database = home_folder();
    EXPECT_FALSE(from_database.empty());
    EXPECT_EQ(from_database.front(), '/');

    env.set("HOME", "relative/home");
    EXPECT_EQ(home_folder(), from_database);
}

TEST_F(KnownFoldersTest, DesktopFollowsUserDirsElseHomeDesktop) {
    env.set("HOME", temp.path().string());
    // Unset so that the lookup uses .config under the temporary home and not the configuration of
    // whoever runs the tests.
    env.set("XDG_CONFIG_HOME", std::nullopt);
    // Neither the user-dirs file nor the Desktop folder exists yet, so the fallback is a path that
    // is not checked for existence.
    EXPECT_EQ(desktop_folder(), temp / "Desktop");

    std::filesystem::create_directories(temp.path() / ".config");
    std::ofstream(temp / ".config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(desktop_folder(), temp / "Bureau");

    std::filesystem::create_directories(temp.path() / "cfg");
    std::ofstream(temp / "cfg/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/srv/desk\"\n";
    // The file under .config still names Bureau; the new variable must take precedence over it.
    env.set("XDG_CONFIG_HOME", temp / "cfg");
    EXPECT_EQ(desktop_folder(), "/srv/desk");
}

TEST_F(KnownFoldersTest, LocalAppDataIsXdgStateHomeElseLocalState) {
    env.set("HOME", temp.path().string());
    env.set("XDG_STATE_HOME", temp / "state");
    EXPECT_EQ(local_app_data_folder(), temp / "state");

    env.set("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(local_app_data_folder(), temp / ".local/state");

    // An empty value counts as unset, and so does the relative one below, so the result stays an
    // absolute path under HOME.
    env.set("XDG_STATE_HOME", "");
    EXPECT_EQ(local_app_data_folder(), temp / ".local/state");

    env.set("XDG_STATE_HOME", "not/absolute");
    EXPECT_EQ(local_app_data_folder(), temp / ".local/state");
}

}  // namespace
}  // namespace velmora::platform
