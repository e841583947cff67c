/*
 * Saves, loads and resets session settings through a real SettingsStore on a file in a scratch
 * folder, and checks what survives. Loading fills a SessionSettings that already holds defaults,
 * so a value that is missing or unusable shows as a default left in place. The result of a load is
 * empty on success and otherwise a text for the user. Saving goes through the same store, which
 * lets one test save, reset and load again as successive launches would.
 */
#include "session/settings_persistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/audit_trail/audit_trail_test_support.h"
#include "support/log_capture_test_support.h"

namespace velmora {

// GoogleTest finds this by argument-dependent lookup, so it stands in the namespace of the
// settings and not in the unnamed one below. A filler path that is unset prints as none and an
// empty one as '', because the tests treat the two as different values.
void PrintTo(const SessionSettings& s, std::ostream* out) {
    *out << "{in='" << s.saved_input_name << "' out='" << s.saved_output_name
         << "' filler=" << (s.filler_file_path ? "'" + *s.filler_file_path + "'" : "none")
         << " mode='" << s.input_mode << "' pid=" << s.source_pid << " name='"
         << s.source_process_name << "' script='" << s.source_process_script << "' folder='"
         << s.audit_trail_folder << "'}";
}

namespace {

namespace fs = std::filesystem;
using platform::SettingsStore;
using platform::SettingStatus;

// The paths, the store and the loopback flag are shared by the helpers. Members are initialised in
// the order of their declaration, so scratch has to come before the paths built from it, and
// store_file before store.
class SettingsPersistenceTest : public ::testing::Test {
  protected:
    // The default folder must really exist, since loading and saving treat a missing folder
    // differently. The settings file is not created, so each test begins like a first launch.
    SettingsPersistenceTest() { fs::create_directories(desktop); }

    void write_file(const std::string& text) {
        fs::create_directories(store_file.parent_path());
        // Binary mode keeps line ends and control bytes as given. The temporary stream is closed
        // at the end of the statement, so the text is on disk before a load reads it.
        std::ofstream(store_file, std::ios::binary) << text;
    }

    std::optional<std::string> load(SessionSettings& settings) {
        // The lambda reads the flag when it is called, so a test can change loopback between two
        // loads.
        return load_settings(store, settings, default_folder, [this] { return loopback; });
    }

    // What the main window's fields hold before any load.
    SessionSettings constructor_values() const {
        SessionSettings settings;
        settings.audit_trail_folder = desktop.string();
        return settings;
    }

    testing::ScratchFolder scratch;
    const fs::path desktop = scratch.path() / "Desktop";
    const fs::path store_file = scratch.path() / "config" / "velmora" / "settings.ini";
    SettingsStore store{store_file};
    DefaultFolder default_folder = [this] { return desktop.string(); };
    bool loopback = true;
    testing::LogCapture log;
};

TEST(SourcePid, AcceptsOnlyWholeDecimalNumbers) {
    struct Case {
        const char* text;
        int pid;
    };
    // Blanks around the number are dropped and one sign is allowed. Anything left over after the
    // digits makes the whole text count as 0, so "12.5" does not become 12 and "0x10" does not
    // become 16. The number 2147483647 is the largest that fits a 32-bit int, and 99999999999
    // gives 0 instead of wrapping round.
    const Case cases[] = {
        {"4321", 4321},     {"  4321 \t", 4321},
        {"-3", -3},         {"+7", 7},
        {"0", 0},           {"", 0},
        {"   ", 0},         {"12.5", 0},
        {"Application", 0}, {"0x10", 0},
        {"3 4", 0},         {"+-3", 0},
        {"--3", 0},         {"-", 0},
        {"99999999999", 0}, {"2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_source_pid(c.text), c.pid) << '"' << c.text << '"';
    }
}

TEST(InputMode, KeepsOnlyTheThreeModesAndLoopbackOnlyWhereSupported) {
    struct Case {
        const char* mode;
        bool supported;
        const char* result;
        // Expected number of support queries. Only "application" and "all_pc" depend on loopback,
        // so "device" and unknown texts are settled without asking. The comparison is exact: a
        // capital letter or a leading blank already makes the text unknown.
        int asked;
    };
    const Case cases[] = {
        {"device", false, "device", 0}, {"application", true, "application", 1},
        {"all_pc", true, "all_pc", 1},  {"application", false, "device", 1},
        {"all_pc", false, "device", 1}, {"Application", true, "device", 0},
        {"", true, "device", 0},        {"-3", true, "device", 0},
        {" device", true, "device", 0},
    };
    for (const Case& c : cases) {
        int asked = 0;
        auto supported = [&] {
            ++asked;
            return c.supported;
        };
        EXPECT_EQ(validated_input_mode(c.mode, supported), c.result) << c.mode;
        EXPECT_EQ(asked, c.asked) << c.mode;
    }
}

TEST_F(SettingsPersistenceTest, FirstLaunchKeepsTheDefaults) {
    SessionSettings settings = constructor_values();
    EXPECT_EQ(load(settings), std::string(NO_SAVED_SETTINGS_TEXT));
    EXPECT_EQ(settings, constructor_values());

    // A file that exists but has no entries in the expected section is treated like no file at
    // all, and the value under the other section must not be picked up.
    write_file("[Other]\ninput_device=Mic\n");
    EXPECT_EQ(load(settings), std::string(NO_SAVED_SETTINGS_TEXT));
    EXPECT_EQ(settings, constructor_values());
}

TEST_F(SettingsPersistenceTest, ASavedConfigurationComesBackAsItWasSaved) {
    const fs::path chosen = scratch.path() / "Audit";
    fs::create_directories(chosen);
    SessionSettings with_filler;
    with_filler.saved_input_name = "CABLE Output (Virtual Cable)";
    with_filler.saved_output_name = "Speakers";
    with_filler.filler_file_path = "/srv/jingles/filler one.mp3";
    with_filler.input_mode = "application";
    with_filler.source_pid = 4321;
    with_filler.source_process_name = "python3.11";
    with_filler.source_process_script = "/opt/radio/player.py";
    with_filler.audit_trail_folder = chosen.string();
    // Saved while no filler was loaded, the store holds no filler_file value:
    // that must not cost the values after it.
    SessionSettings without_filler = with_filler;
    without_filler.filler_file_path.reset();

    for (const SessionSettings& saved : {with_filler, without_filler}) {
        // Without this, the second round would still find the filler path of the first, because
        // saving without a filler leaves a stored path alone.
        fs::remove(store_file);
        save_settings(store, saved, default_folder);
        EXPECT_EQ(store.read("filler_file").present(), saved.filler_file_path.has_value());
        SessionSettings loaded = constructor_values();
        EXPECT_EQ(load(loaded), std::nullopt);
        // The load starts from the constructor values, so equality shows that each differing field
        // really came from the store.
        EXPECT_EQ(loaded, saved);
    }
}

TEST_F(SettingsPersistenceTest, NonsenseValuesFallBackToTheirDefaults) {
    struct Case {
        const char* what;
        std::string name;
        std::string value;
        bool loopback;
        // Applies the one difference a case should make to the expected settings. An empty
        // function means that the bad value must leave the default untouched.
        std::function<void(SessionSettings&)> expect;
    };
    const fs::path existing = scratch.path() / "Existing";
    fs::create_directories(existing);
    // A negative process id is a whole number and is kept as -3, while "12.5" and letters leave 0.
    // A folder has to be an absolute path, so "-3" and "12.5" are refused as relative ones; blanks
    // around an existing folder are trimmed.
    const Case cases[] = {
        {"mode in other letter case", "input_mode", "Application", true,
         [](SessionSettings& s) { s.input_mode = "device"; }},
        {"mode that is a number", "input_mode", "-3", true,
         [](SessionSettings& s) { s.input_mode = "device"; }},
        {"loopback mode where it is not supported", "input_mode", "all_pc", false,
         [](SessionSettings& s) { s.input_mode = "device"; }},
        {"loopback mode where it is supported", "input_mode", "application", true,
         [](SessionSettings& s) { s.input_mode = "application"; }},
        {"negative process id", "source_pid", "-3", true,
         [](SessionSettings& s) { s.source_pid = -3; }},
        {"fractional process id", "source_pid", "12.5", true, [](SessionSettings&) {}},
        {"process id in letters", "source_pid", "Application", true, [](SessionSettings&) {}},
        {"blanks around an existing folder", "audit_trail_folder", "  " + existing.string() + "  ",
         true, [&](SessionSettings& s) { s.audit_trail_folder = existing.string(); }},
        {"relative folder", "audit_trail_folder", "-3", true, [](SessionSettings&) {}},
        {"folder that is a number", "audit_trail_folder", "12.5", true, [](SessionSettings&) {}},
    };
    for (const Case& c : cases) {
        fs::remove(store_file);
        // The two device names are written along with each odd value to show that one bad entry
        // does not cost its neighbours.
        store.write({{"input_device", "Mic"}, {"output_device", "Spk"}, {c.name, c.value}});
        loopback = c.loopback;
        SessionSettings settings = constructor_values();
        // A nonsense value is not reported to the user: the load still counts as a success.
        EXPECT_EQ(load(settings), std::nullopt) << c.what;
        SessionSettings expected = constructor_values();
        expected.saved_input_name = "Mic";
        expected.saved_output_name = "Spk";
        c.expect(expected);
        EXPECT_EQ(settings, expected) << c.what;
    }
}

// A share not yet mounted must not cost the user's choice: the folder is kept
// (and saved again as it was), the window stands in for it this run.
TEST_F(SettingsPersistenceTest, AVanishedAuditTrailFolderIsLoggedAndKept) {
    store.write("audit_trail_folder", "  /no/such/folder ");
    SessionSettings settings = constructor_values();
    // This differs from both the stored folder and the desktop, so the checks can tell which of
    // the three won.
    settings.audit_trail_folder = "/from/constructor";
    load(settings);
    // The blanks are trimmed even though the folder does not exist.
    EXPECT_EQ(settings.audit_trail_folder, "/no/such/folder");
    EXPECT_FALSE(audit_trail_folder_usable(settings.audit_trail_folder));
    const auto warnings = log.matching("Saved Audit Trail folder missing");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, "WARNING");
    EXPECT_EQ(warnings[0].message,
              "Saved Audit Trail folder missing, using the default for this run: /no/such/folder");
    // The default folder is on offer here, yet the save must write the missing folder back and not
    // replace it.
    save_settings(store, settings, [this] { return desktop.string(); });
    EXPECT_EQ(store.read("audit_trail_folder").text, "/no/such/folder");
}

TEST_F(SettingsPersistenceTest, AnEmptyAuditTrailFolderKeepsTheFieldWithoutALogLine) {
    store.write("audit_trail_folder", "");
    SessionSettings settings = constructor_values();
    settings.audit_trail_folder = "/from/constructor";
    load(settings);
    EXPECT_EQ(settings.audit_trail_folder, "/from/constructor");
    // An empty value means that no folder was chosen, which is not worth a warning, unlike a
    // folder that has vanished.
    EXPECT_TRUE(log.entries().empty());
}

// The first byte has a literal of its own because a hex escape takes in as many hex digits as
// follow, and the E of ELF is one.
TEST_F(SettingsPersistenceTest, ADamagedFileYieldsWhatCanStillBeRead) {
    // Binary bytes (NULs included), a broken header, a line without "=", an
    // entry without a name, a nonsense number and a last line cut short.
    const char damaged[] =
        "\x7f"
        "ELF\x01\x02\0\0garbage\n[Settings\ninput_mode\n"
        "[Settings]\n=orphan\ninput_device=Mic\nsource_pid=12.5\n"
        "output_device";
    // The explicit length keeps the NUL bytes inside the text, where a plain C string would end at
    // the first one. Subtracting 1 leaves out the terminator.
    write_file(std::string(damaged, sizeof damaged - 1));
    SessionSettings settings = constructor_values();
    EXPECT_EQ(load(settings), std::nullopt);
    SessionSettings expected = constructor_values();
    // Only the microphone name survives. The fractional process id falls back to 0, and the
    // cut-off last line has no value, so the output name stays empty.
    expected.saved_input_name = "Mic";
    EXPECT_EQ(settings, expected);
}

TEST_F(SettingsPersistenceTest, AnUnreadableStoreReportsTheReadErrorAndKeepsTheDefaults) {
    // A folder where the file should be cannot be read, even by root.
    fs::create_directories(store_file);
    SessionSettings settings = constructor_values();
    // This text differs from the one for a first launch, so the user can tell a failed read from
    // settings that were never saved.
    EXPECT_EQ(load(settings), std::string(SETTINGS_READ_ERROR_TEXT));
    EXPECT_EQ(settings, constructor_values());
}

TEST_F(SettingsPersistenceTest, SavingWritesEightValuesInOrder) {
    SessionSettings settings;
    settings.saved_input_name = "Mic";
    settings.filler_file_path = "/f.mp3";
    // An empty folder is replaced by the default in the values to be written, while the other
    // empty texts go out as they are. The process id is written as decimal text.
    EXPECT_EQ(settings_values(settings, default_folder),
              (std::vector<std::pair<std::string, std::string>>{
                  {"input_device", "Mic"},
                  {"output_device", ""},
                  {"filler_file", "/f.mp3"},
                  {"input_mode", "device"},
                  {"source_pid", "0"},
                  {"source_process_name", ""},
                  {"source_process_script", ""},
                  {"audit_trail_folder", desktop.string()},
              }));
    // The default went only into the written values; the settings passed in stay unchanged.
    EXPECT_EQ(settings.audit_trail_folder, "");
}

TEST_F(SettingsPersistenceTest, SavingWithoutAFillerKeepsTheStoredFillerPath) {
    store.write("filler_file", "/earlier.mp3");
    SessionSettings settings = constructor_values();
    // An unset filler path writes no filler_file entry at all, so the earlier one stays.
    save_settings(store, settings, default_folder);
    EXPECT_EQ(store.read("filler_file").text, "/earlier.mp3");
    EXPECT_EQ(store.read("source_pid").text, "0");
    // An empty name, in contrast, is written as an empty value, which clears whatever was stored
    // before.
    EXPECT_EQ(store.read("source_process_name").status, SettingStatus::ValueEmpty);
}

TEST_F(SettingsPersistenceTest, AStoreThatCannotBeWrittenFailsTheSaveButNotTheReset) {
    // A regular file where a folder is needed makes creating the settings path fail whatever
    // rights the user has.
    const fs::path blocker = scratch.path() / "blocker";
    std::ofstream(blocker) << "a file where the settings folder should be";
    const SettingsStore unwritable(blocker / "velmora" / "settings.ini");

    SessionSettings settings = constructor_values();
    // A failed save has to reach the caller so that the user can be told, while a reset goes on
    // even if nothing can be written.
    EXPECT_THROW(save_settings(unwritable, settings, default_folder), platform::SettingsError);
    EXPECT_NO_THROW(write_reset_settings(unwritable, desktop.string()));
    EXPECT_EQ(save_settings_error_message("disk full"),
              "Could not save settings to the settings file.\nYour changes may not be "
              "remembered.\n\nError: disk full");
}

TEST_F(SettingsPersistenceTest, ResetDefaultsClearsTheStoreButNotTheInstallId) {
    store.write({{"install_id", "3f1c0b9e-1111-4222-8333-944455556666"}});
    SessionSettings settings = constructor_values();
    settings.saved_input_name = "Mic";
    settings.filler_file_path = "/f.mp3";
    settings.input_mode = "all_pc";
    settings.source_pid = 9;
    settings.source_process_script = "/r.py";
    settings.audit_trail_folder = "/elsewhere";
    // Real values are stored first, so the reset has something to overwrite.
    save_settings(store, settings, default_folder);

    // A reset takes two steps: this one changes only the settings in memory, and
    // write_reset_settings then stores the cleared state. The folder passed there is the default
    // just put in place here, not "/elsewhere".
    clear_settings(settings, default_folder);
    EXPECT_EQ(settings, constructor_values());
    write_reset_settings(store, settings.audit_trail_folder);

    for (const char* name : {"input_device", "output_device", "filler_file", "input_mode",
                             "source_pid", "source_process_name", "source_process_script"}) {
        // The entries stay in the file with empty values and are not removed. That is why the next
        // load counts as a success and not as a first launch.
        EXPECT_EQ(store.read(name).status, SettingStatus::ValueEmpty) << name;
    }
    EXPECT_EQ(store.read("audit_trail_folder").text, desktop.string());
    EXPECT_EQ(store.read("install_id").text, "3f1c0b9e-1111-4222-8333-944455556666");

    // The next launch: no device names (so a pair is guessed again), an empty
    // filler path (so the default filler is loaded) and device mode.
    SessionSettings next = constructor_values();
    EXPECT_EQ(load(next), std::nullopt);
    SessionSettings expected = constructor_values();
    // The reset wrote an empty filler path, and it loads as a set but empty value. An unset one
    // would mean that nothing was stored.
    expected.filler_file_path = "";
    EXPECT_EQ(next, expected);
}

}  // namespace
}  // namespace velmora
