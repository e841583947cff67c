/*
 * Checks SettingsStore against real files in a temporary folder: what a read reports, what a write
 * changes and what either does when the path holds something unusable. Nearly every step builds a
 * new store on the same path, so results have to come from the disk and not from an object's
 * memory. The last group sets HOME and XDG_CONFIG_HOME to see where the user's own file is placed.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <thread>

#include "support/process_test_support.h"

namespace velmora::platform {
namespace {

using velmora::testing::read_text_file;
using velmora::testing::ScopedEnv;
using velmora::testing::TemporaryFolder;
using velmora::testing::write_text_file;

class SettingsStoreTest : public ::testing::Test {
  protected:
    // The "velmora" folder does not exist at the start, which the tests of the first write and of
    // the blocked folder build on.
    std::filesystem::path file() const { return folder.path() / "velmora" / "settings.ini"; }
    // A new object for each call, so a read after a write shows what reached the file.
    SettingsStore store() const { return SettingsStore(file()); }

    TemporaryFolder folder;
};

struct StatusCase {
    const char* name;
    // Differs from an empty text, which would be a file with nothing in it.
    std::optional<std::string> file_text;  // none: no file
    SettingStatus status;
    std::string text;

    friend std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
        return out << c.name;
    }
};

// Takes the fixture's folder and adds the parameter. WithParamInterface is used because
// TestWithParam would bring in ::testing::Test a second time.
class SettingStatusTest : public SettingsStoreTest,
                          public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SettingStatusTest, ReadTellsMissingStoreMissingValueAndEmptyValueApart) {
    if (GetParam().file_text) {
        write_text_file(file(), *GetParam().file_text);
    }
    const SettingRead read = store().read("install_id");
    EXPECT_EQ(read.status, GetParam().status);
    EXPECT_EQ(read.text, GetParam().text);
}

// A missing file and a missing [Settings] group give the same status, KeyMissing. Once the group
// is there, a missing entry is ValueMissing and an entry with nothing after the equals sign is
// ValueEmpty. The text stays empty in all cases but the last.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingStatusTest,
    ::testing::Values(
        StatusCase{"NoFile", std::nullopt, SettingStatus::KeyMissing, ""},
        StatusCase{"NoSettingsGroup", "[Other]\ninstall_id=x\n", SettingStatus::KeyMissing, ""},
        StatusCase{"NoValue", "[Settings]\ninput_device=a\n", SettingStatus::ValueMissing, ""},
        StatusCase{"EmptyValue", "[Settings]\ninstall_id=\n", SettingStatus::ValueEmpty, ""},
        StatusCase{"Value", "[Settings]\ninstall_id=abc\n", SettingStatus::Present, "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, WritesCreateTheFolderAndKeepEverythingElse) {
    write_text_file(file(), "; hand notes\n[Settings]\ninput_device=Line In\n[Other]\nx=1\n");
    store().write("install_id", " id ");
    // Two values in one write: input_device is replaced on its own line, while output_device is
    // new and goes after install_id, still ahead of [Other].
    store().write({{"input_device", "Mic"}, {"output_device", ""}});
    // The comment and the other group must come through unchanged. " id " is stored in quotes,
    // which keep its outer blanks.
    EXPECT_EQ(read_text_file(file()),
              "; hand notes\n[Settings]\ninput_device=Mic\ninstall_id=\" id \"\n"
              "output_device=\n[Other]\nx=1\n");
    EXPECT_EQ(store().read("install_id").text, " id ");
    EXPECT_EQ(store().read("output_device").status, SettingStatus::ValueEmpty);

    // Nothing but the settings file is left behind in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(file().parent_path())) {
        ++files;
    }
    // A temporary file left by either write would raise the count.
    EXPECT_EQ(files, 1U);
}

TEST_F(SettingsStoreTest, FirstWriteCreatesFolderAndFile) {
    store().write("install_id", "abc");
    EXPECT_EQ(read_text_file(file()), "[Settings]\ninstall_id=abc\n");
}

TEST_F(SettingsStoreTest, UnwritableStoreThrowsAReadableErrorAndChangesNothing) {
    // A plain file where the folder should be stops the write even when the tests run as root,
    // whom permission bits would not hold back.
    write_text_file(folder.path() / "velmora", "a file where the folder should be");
    try {
        store().write("install_id", "abc");
        // Without this, a write that wrongly succeeded would skip the catch block and the test
        // would pass.
        FAIL() << "write succeeded";
    } catch (const SettingsError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Could not create the settings folder"), std::string::npos) << text;
        // The message has to name the path, so that the user can tell which folder is in the way.
        EXPECT_NE(text.find((folder.path() / "velmora").string()), std::string::npos) << text;
    }
    // With no folder there is no store yet.
    EXPECT_EQ(store().read("install_id").status, SettingStatus::KeyMissing);
}

TEST_F(SettingsStoreTest, UnreadableStoreThrowsOnReadAndOnWrite) {
    std::filesystem::create_directories(file());  // a folder in place of the file
    EXPECT_THROW(store().read("install_id"), SettingsError);
    // A write that cannot read what is there would lose it, so it refuses too.
    EXPECT_THROW(store().write("install_id", "abc"), SettingsError);
}

struct HostileFileCase {
    const char* name;
    // Puts something that is not a plain settings file in place of the file.
    std::function<void(const std::filesystem::path&)> make;
};

// Each of these once hung the start-up or filled memory. They count as an
// unreadable store, and the save leaves them for the user to inspect.
TEST_F(SettingsStoreTest, OnlyARegularFileOfAtMostOneMebibyteIsReadAndNothingElseIsReplaced) {
    namespace fs = std::filesystem;
    // Opening a FIFO for reading normally blocks until a writer comes, and the random device never
    // reaches an end, so a plain read of either would not return. The third is a regular file that
    // is refused for its size alone.
    const HostileFileCase cases[] = {
        {"a FIFO without a writer",
         [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](const fs::path& file) { fs::create_symlink("/dev/urandom", file); }},
        {"a file one byte over the limit",
         [](const fs::path& file) {
             write_text_file(file, "[Settings]\ninput_device=a\n" +
                                       std::string(SettingsStore::MAX_FILE_BYTES, ';'));
         }},
    };
    for (const HostileFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the last round's file, so that the folder holds exactly one entry when the
        // case begins; the count at the end depends on it.
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        c.make(file());
        // symlink_status looks at the link itself. If a write put a regular file in place of the
        // link, the type would change and the comparison below would fail.
        const auto before = fs::symlink_status(file());
        // Only a regular file has a size to ask for; file_size would throw for the FIFO and the
        // device.
        const auto size_before = fs::is_regular_file(before) ? fs::file_size(file()) : 0;
        EXPECT_THROW(store().read("input_device"), SettingsError);
        EXPECT_THROW(store().write("input_device", "b"), SettingsError);
        const auto after = fs::symlink_status(file());
        EXPECT_EQ(after.type(), before.type());
        if (fs::is_regular_file(after)) {
            EXPECT_EQ(fs::file_size(file()), size_before);
        }
        // The single entry is the hostile file itself.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            1)
            << "a temporary file was left";
    }
}

TEST_F(SettingsStoreTest, AFileOfExactlyTheLimitAndALinkToAPlainFileAreRead) {
    const std::string head = "[Settings]\ninput_device=a\n";
    // The semicolons fill the file up to exactly MAX_FILE_BYTES, as the head's own length is taken
    // off. They form one long comment line, so the value above them is still found.
    write_text_file(folder.path() / "real.ini",
                    head + std::string(SettingsStore::MAX_FILE_BYTES - head.size(), ';'));
    std::filesystem::create_directories(file().parent_path());
    // A link is not refused as such: this one leads to a regular file within the limit, unlike the
    // link to a device in the test before.
    std::filesystem::create_symlink(folder.path() / "real.ini", file());
    EXPECT_EQ(store().read("input_device").text, "a");
}

TEST_F(SettingsStoreTest, ValuesWrittenFromTwoThreadsAtOnceAllSurvive) {
    // Each write goes through a store object of its own, so a lock held inside one object would
    // not be enough. A write reads the file, changes it and puts it back; if two overlapped, the
    // later one would drop the other's value.
    auto writer = [this](const std::string& prefix) {
        for (int i = 0; i < 25; ++i) {
            store().write(prefix + std::to_string(i), std::to_string(i));
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    // The prefixes keep the 50 names apart, so a missing value means a lost write and not one that
    // was overwritten.
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(store().read("a" + std::to_string(i)).text, std::to_string(i));
        EXPECT_EQ(store().read("b" + std::to_string(i)).text, std::to_string(i));
    }
}

struct LocationCase {
    const char* name;
    std::optional<std::string> xdg_config_home;  // "<tmp>" stands for the test's folder
    std::string expected_under_home;             // relative to HOME; empty: under <tmp>

    friend std::ostream& operator<<(std::ostream& out, const LocationCase& c) {
        return out << c.name;
    }
};

class UserStoreLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(UserStoreLocationTest, LivesInTheXdgConfigFolderElseUnderHome) {
    TemporaryFolder home;
    TemporaryFolder config;
    // HOME points to an empty folder in every case, so the user's real settings play no part and
    // the fallback path is known.
    ScopedEnv home_env("HOME", home.path().string());
    std::optional<std::string> xdg = GetParam().xdg_config_home;
    // The folder's path is known only at run time, so the case table holds a placeholder that is
    // swapped here.
    if (xdg == "<tmp>") {
        xdg = config.path().string();
    }
    // With nullopt the variable is removed for the test, even if the machine has it set.
    ScopedEnv xdg_env("XDG_CONFIG_HOME", xdg);
    const auto expected = GetParam().expected_under_home.empty()
                              ? config.path() / "velmora" / "settings.ini"
                              : home.path() / GetParam().expected_under_home;
    EXPECT_EQ(SettingsStore::for_user().file(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserStoreLocationTest,
    ::testing::Values(LocationCase{"XdgConfigHome", "<tmp>", ""},
                      LocationCase{"Unset", std::nullopt, ".config/velmora/settings.ini"},
                      LocationCase{"Relative", "relative/config", ".config/velmora/settings.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::platform
