// The main window's settings: saved, loaded back, damaged, unwritable, and
// cleared by Reset Defaults.
#include <sys/stat.h>

#include "app/resource_paths.h"
#include "app/window/delay_fixture.h"

namespace velmora::testing {
namespace {

// Takes the session's settings through a real file below the test's own configuration folder. A
// test either lets the session write the file or puts one there itself, then loads it and compares
// the session's fields, the status line and the error boxes. Closing the window and Reset Defaults
// both write the same file, so their tests read it back as text. The start-up is finished before a
// test begins, so later changes to file and fields are the test's own.
class SettingsTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
    }

    TempFolder folder;
};

TEST_F(SettingsTest, WhatIsSavedComesBackAsItWas) {
    frame->session().saved_input_name = "Line In";
    frame->session().saved_output_name = "Speakers";
    frame->session().FILLER_AUDIO_FILE_PATH = "/music/jingle.mp3";
    frame->session().source_pid = 4321;
    frame->session().source_process_name = "player";
    frame->session().audit_trail_folder = folder.path().string();
    frame->session().save_settings();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(read_settings().find("input_device=Line In\n"), std::string::npos) << read_settings();

    // The fields are emptied so that the values found after the load can only have come from the
    // file.
    frame->session().saved_input_name = frame->session().saved_output_name =
        frame->session().source_process_name = "";
    frame->session().FILLER_AUDIO_FILE_PATH.reset();
    frame->session().source_pid = 0;
    frame->session().audit_trail_folder = "";
    const std::string status_before = status();
    frame->session().load_settings();
    EXPECT_EQ(frame->session().saved_input_name, "Line In");
    EXPECT_EQ(frame->session().saved_output_name, "Speakers");
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, "/music/jingle.mp3");
    EXPECT_EQ(frame->session().input_mode, "device");
    EXPECT_EQ(frame->session().source_pid, 4321);
    EXPECT_EQ(frame->session().source_process_name, "player");
    EXPECT_EQ(frame->session().audit_trail_folder, folder.path().string());
    // The status line is for trouble with the store, so a good load must leave the earlier text
    // standing.
    EXPECT_EQ(status(), status_before) << "a load that succeeds says nothing";
}

TEST_F(SettingsTest, ClosingTheWindowSavesTheConfigurationInUse) {
    frame->session().saved_input_name = "Line In";
    frame->session().audit_trail_folder = "";
    frame->Close();
    // The close has saved by now, and the idle pass lets the destroyed window go. The frame must
    // not be used after this, so the checks read the file.
    wxTheApp->ProcessIdle();
    const std::string stored = read_settings();
    EXPECT_NE(stored.find("input_device=Line In\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("audit_trail_folder=" + default_audit_trail_folder() + "\n"),
              std::string::npos)
        << "an empty folder field is stored as the default folder";
}

// A set saved while no filler was loaded has no filler value; the values after
// it must come back all the same.
TEST_F(SettingsTest, ASetWithoutAFillerStillBringsBackEveryOtherValue) {
    // The filler_file line is absent, not empty, and the folder has two spaces on either side to
    // test the trimming.
    write_settings(
        "[Settings]\ninput_device=Mic\noutput_device=Speakers\ninput_mode=device\n"
        "source_pid=77\nsource_process_name=radio\naudit_trail_folder=  " +
        folder.path().string() + "  \n");
    frame->session().FILLER_AUDIO_FILE_PATH.reset();
    const std::string status_before = status();
    frame->session().load_settings();
    EXPECT_EQ(frame->session().saved_input_name, "Mic");
    EXPECT_EQ(frame->session().saved_output_name, "Speakers");
    // A missing key leaves the optional without a value, which is not the same as holding an empty
    // path.
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, std::nullopt);
    EXPECT_EQ(frame->session().source_pid, 77);
    EXPECT_EQ(frame->session().source_process_name, "radio");
    EXPECT_EQ(frame->session().audit_trail_folder, folder.path().string()) << "trimmed";
    EXPECT_EQ(status(), status_before);
}

// source_pid and input_mode are the raw texts written to the file, and pid is the number expected
// after the load. The mode has no expected field because each case ends as "device".
struct StoredValues {
    const char* source_pid;
    const char* input_mode;
    int pid;
};

TEST_F(SettingsTest, NonsenseValuesFallBackToSafeOnes) {
    // A whole number is taken as it is, even -3, and the spaces around 4321 are dropped, while
    // 12.5 and a word give 0. "Application" fails as a mode for its capital letter, the lower-case
    // modes for want of capture support.
    const StoredValues cases[] = {
        {"-3", "device", -3},
        {"12.5", "Application", 0},
        {"Application", "all_pc", 0},  // loopback capture is not available here
        {" 4321 ", "application", 4321},
    };
    for (const StoredValues& c : cases) {
        SCOPED_TRACE(std::string(c.source_pid) + " / " + c.input_mode);
        write_settings(std::string("[Settings]\ninput_device=\noutput_device=\nfiller_file=\n") +
                       "input_mode=" + c.input_mode + "\nsource_pid=" + c.source_pid + "\n");
        frame->session().input_mode = "device";
        frame->session().load_settings();
        // The session is not cleared between cases, so the 0 after -3 shows that an unreadable
        // number overwrites the old value.
        EXPECT_EQ(frame->session().source_pid, c.pid);
        EXPECT_EQ(frame->session().input_mode, "device");
    }
}

// damage receives a path where nothing exists yet, inside a folder that does, and status is the
// line the load must then show.
struct DamagedStore {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* status;
};

TEST_F(SettingsTest, ADamagedOrUnreadableStoreKeepsTheDefaultsAndSaysSo) {
    const DamagedStore cases[] = {
        {"binary garbage",
         [](const fs::path& file) {
             // The length is given because the data starts with a zero byte, at which a string
             // built from the bare literal would end and leave the file empty.
             std::ofstream(file, std::ios::binary) << std::string("\0\xff\xfe[\x01=\n\x7f", 9);
         },
         "No saved settings found. Using defaults."},
        {"a folder in place of the file",
         [](const fs::path& file) { fs::create_directories(file); },
         "Could not read the settings file."},
        {"a FIFO", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); },
         "Could not read the settings file."},
        {"a link to an endless device",
         [](const fs::path& file) { fs::create_symlink("/dev/urandom", file); },
         "Could not read the settings file."},
        {"a file of 50 MB",
         [](const fs::path& file) {
             // The file begins with valid settings and goes on as one long comment. The empty
             // input name expected below shows that nothing of it is used, not even the readable
             // start.
             std::ofstream(file) << "[Settings]\ninput_device=In\n" << std::string(50'000'000, ';');
         },
         "Could not read the settings file."},
    };
    const std::string default_folder = frame->session().audit_trail_folder;
    for (const DamagedStore& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder, a FIFO or a link. remove_all deletes a link
        // itself and not what it points to.
        fs::remove_all(settings_file());
        fs::create_directories(settings_file().parent_path());
        c.damage(settings_file());
        // Opening a FIFO without a writer can block, and an endless device has no end to read to.
        // That this call returns at all is part of the test.
        frame->session().load_settings();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(frame->session().saved_input_name, "");
        EXPECT_EQ(frame->session().input_mode, "device");
        EXPECT_EQ(frame->session().source_pid, 0);
        EXPECT_EQ(frame->session().audit_trail_folder, default_folder);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(SettingsTest, AStoreThatIsNotAPlainFileIsKeptForInspectionWhenTheWindowCloses) {
    fs::create_directories(settings_file().parent_path());
    fs::create_symlink("/dev/urandom", settings_file());
    frame->session().load_settings();
    frame->session().saved_input_name = "In";
    // Closing saves the settings, and this must neither write through the link nor put a plain
    // file in its place.
    frame->Close();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(fs::read_symlink(settings_file()), "/dev/urandom");
}

TEST_F(SettingsTest, AByteOrderMarkBeforeTheSettingsIsAccepted) {
    write_settings("\xEF\xBB\xBF[Settings]\ninput_device=In\noutput_device=Out\n");
    frame->session().load_settings();
    EXPECT_EQ(frame->session().saved_input_name, "In");
    EXPECT_EQ(frame->session().saved_output_name, "Out");
    frame->session().save_settings();
    const std::string saved = read_settings();
    // First and last position agree when the header occurs once. If the mark were taken as part of
    // the header, the save could add a second section. Both searches would also agree on a missing
    // header, so the next check looks for content.
    EXPECT_EQ(saved.find("[Settings]"), saved.rfind("[Settings]")) << saved;
    EXPECT_NE(saved.find("input_device=In"), std::string::npos) << saved;
}

TEST_F(SettingsTest, ASaveThatCannotBeWrittenShowsTheSaveSettingsErrorBox) {
    // The settings folder cannot be made: a file stands in its place.
    write_text((config_home.path() / "velmora").string(), "in the way");
    frame->session().save_settings();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save Settings Error");
    EXPECT_EQ(boxes[0].style, wxOK | wxICON_WARNING);
    const std::string lead =
        "Could not save settings to the settings file.\nYour changes may not be "
        "remembered.\n\nError: ";
    // rfind with position 0 looks only at the beginning, so this asks whether the text starts with
    // the lead.
    EXPECT_EQ(boxes[0].text.rfind(lead, 0), 0u) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), lead.size()) << "the cause follows";
}

TEST_F(SettingsTest, ResetDefaultsStopsTheAudioAndClearsTheStoreButNotTheInstallId) {
    use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2)});
    const std::string filler = folder / "filler.wav";
    // A tenth of a second of stereo tone, 4410 frames at 44100 Hz, is enough for a filler that
    // really loads.
    write_wav(filler, 4410, 2, 44100, [](int f, int) { return sine_sample(f, 440, 44100); });
    frame->load_filler_file(filler);
    ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
    const auto stream = audio->last_stream();
    frame->session().source_pid = 99;
    frame->session().audit_trail_folder = folder.path().string();
    // Written after the stream has started, so that the reset meets an install_id in the file that
    // it has to carry over.
    write_settings("[Settings]\ninstall_id=kept-id\ninput_device=In\n");

    frame->session().on_reset_clicked();
    EXPECT_TRUE(stream->closed);
    EXPECT_EQ(frame->session().stream, nullptr);
    // Closed streams stay in the list, so a size of 1 means that no new one was opened after the
    // reset.
    EXPECT_EQ(audio->streams.size(), 1u) << "the reset starts no audio";
    EXPECT_EQ(frame->session().saved_input_name, "");
    EXPECT_EQ(frame->session().saved_output_name, "");
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, std::nullopt);
    EXPECT_EQ(frame->session().filler_audio_data, nullptr);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 0.0);
    EXPECT_EQ(frame->session().source_pid, 0);
    EXPECT_EQ(frame->session().audit_trail_folder, default_audit_trail_folder());
    EXPECT_EQ(status(), "Settings reset. Please re-configure audio.");
    // The engine names the filler as what it lacks, so the reset has reached the processor and not
    // just the session's fields.
    EXPECT_EQ(frame->session().proc->begin_delay(), std::optional<std::string>("filler"));

    const std::string stored = read_settings();
    for (const char* cleared :
         {"input_device=\n", "output_device=\n", "filler_file=\n", "input_mode=\n", "source_pid=\n",
          "source_process_name=\n", "install_id=kept-id\n"}) {
        // Each key ends in a newline directly after the equals sign, so only an empty value
        // matches. The keys stay in the file, and source_pid is stored empty although the session
        // holds 0.
        EXPECT_NE(stored.find(cleared), std::string::npos) << cleared << " in\n" << stored;
    }
    EXPECT_NE(stored.find("audit_trail_folder=" + default_audit_trail_folder() + "\n"),
              std::string::npos);
}

TEST_F(SettingsTest, ResetDefaultsWithAStoreThatCannotBeWrittenShowsNoBox) {
    // A plain file where the folder should be makes the write fail, as in the test of the error
    // box. There save_settings() reports it, whereas here the reset has to finish without a box.
    write_text((config_home.path() / "velmora").string(), "in the way");
    frame->session().saved_input_name = "In";
    frame->session().on_reset_clicked();
    // Gives a queued box the chance to appear, without which the empty list at the end would prove
    // little.
    settle();
    EXPECT_EQ(frame->session().saved_input_name, "");
    EXPECT_EQ(status(), "Settings reset. Please re-configure audio.");
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace velmora::testing
