// The start-up sequence on the fake audio library: the first-run guess, the
// saved configuration, the automatic search and what each leaves in the
// status line, the settings store and the usage ping.
#include "app/resource_paths.h"
#include "app/window/delay_fixture.h"

namespace velmora::testing {
namespace {

// Each index equals the position in the list, and the last two numbers are input and output
// channels. The cable stands behind the microphone, and there are two outputs, so a test can tell
// a deliberate choice from the first device that fits.
const std::vector<DeviceRecord> DEVICES = {
    device(0, "Mic", 2, 0),
    device(1, "CABLE Output (Virtual Cable)", 2, 0),
    device(2, "Speakers", 0, 2),
    device(3, "Headphones", 0, 2),
};

// Builds the settings text a start-up reads. With no filler given, the key is still written, with
// nothing after the equals sign.
std::string stored_pair(const std::string& input, const std::string& output,
                        const std::string& filler = "") {
    // The text ends in a newline while still inside [Settings], so a test can append another key,
    // such as audit_trail_folder, straight after it.
    return "[Settings]\ninput_device=" + input + "\noutput_device=" + output +
           "\nfiller_file=" + filler + "\ninput_mode=device\n";
}

// No settings are written here, which is what makes this a first run.
TEST_F(WindowTest, AFirstRunStartsTheCableWithTheDefaultOutputAndSavesItOnlyAtClose) {
    audio->devices = DEVICES;
    // Index 3 is the second output listed. Headphones in the status line therefore shows that the
    // library's default was used, not the first output found, which would be Speakers.
    audio->default_output = 3;
    finish_startup();
    EXPECT_EQ(status(),
              "Audio ready \u00b7 in: CABLE Output (Virtual Cable) \u00b7 out: Headphones");
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_EQ(audio->last_stream()->request.input_device.index, 1);
    // This has to be checked before the window closes, because closing writes the file.
    EXPECT_FALSE(fs::exists(settings_file())) << "the guess is not saved at once";
    // An assertion, not an expectation: the next lines index pings[0], which would be out of range
    // if no ping had been recorded.
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].version, "1.1.2");
    EXPECT_EQ(pings[0].kind, "start");

    frame->Close();
    const std::string stored = read_settings();
    EXPECT_NE(stored.find("input_device=CABLE Output (Virtual Cable)\n"), std::string::npos);
    EXPECT_NE(stored.find("output_device=Headphones\n"), std::string::npos);
}

TEST_F(WindowTest, TheStatusLineSaysWhatTheSequenceIsDoing) {
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers"));
    std::vector<std::string> seen;
    // The two hooks run while the sequence is listing devices and opening the stream, so each
    // catches the status line as it stands at that moment. The final text is read after the
    // sequence has ended.
    audio->on_list = [&] { seen.push_back(status()); };
    audio->on_open = [&] { seen.push_back(status()); };
    finish_startup();
    seen.push_back(status());
    // Comparing the whole list also fixes the number of calls: a second scan or a second open
    // would add an entry and fail the test.
    EXPECT_EQ(seen, (std::vector<std::string>{"Scanning for audio devices...",
                                              "Loading audio settings...",
                                              "Audio ready \u00b7 in: Mic \u00b7 out: Speakers"}));
}

TEST_F(WindowTest, TheSavedPairAndTheSavedFillerAreWhatStarts) {
    TempFolder temp;
    const std::string filler = temp / "jingle.wav";
    // 44100 / 2 is 22050 frames, which at 44100 Hz last half a second. That is where the
    // DELAY_SECONDS of 0.5 expected below comes from.
    write_wav(filler, 44100 / 2, 2, 44100, [](int f, int) { return sine_sample(f, 440, 44100); });
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers", filler));
    finish_startup();
    EXPECT_EQ(status(), "Audio ready \u00b7 in: Mic \u00b7 out: Speakers");
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, filler);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 0.5);
    // Errors are silenced while the sequence runs. If the flag stayed set, a later stream failure
    // would show the user no box.
    EXPECT_FALSE(frame->session()._silent_audio_errors);
}

TEST_F(WindowTest, WithoutASavedFillerTheOneBesideTheProgramIsLoaded) {
    const fs::path beside = fs::path(_resource_dir()) / "7_second_filler.mp3";
    // The outcome depends on a file outside the test, so its absence skips the test instead of
    // failing it.
    if (!fs::exists(beside)) {
        GTEST_SKIP() << "no default filler beside the test program";
    }
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers"));
    finish_startup();
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, beside.string());
    EXPECT_GT(frame->session().DELAY_SECONDS, 0.0);
}

// A drive that is not there yet at start-up must not cost the user's choices:
// the defaults stand in for this run, say so, and the saved values are saved
// again as they were.
TEST_F(WindowTest, AMissingSavedFillerAndFolderAreStoodInForThisRunAndKept) {
    const fs::path beside = fs::path(_resource_dir()) / "7_second_filler.mp3";
    if (!fs::exists(beside)) {
        GTEST_SKIP() << "no default filler beside the test program";
    }
    TempFolder temp;
    const std::string missing_filler = temp / "share/jingle.wav";
    const std::string missing_folder = temp / "share/audit";
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers", missing_filler) +
                   "audit_trail_folder=" + missing_folder + "\n");
    // Read before any event is pumped, while the session still holds the default. Once the
    // sequence has loaded the settings, this field holds the saved folder instead.
    const std::string default_folder = frame->session().audit_trail_folder;
    // The prefix includes "and", so it matches just the notice that covers both losses. A lost
    // folder alone gives a line starting with "Saved Audit Trail", as the next test shows.
    ASSERT_TRUE(pump_events_until([&] { return status().starts_with("Saved filler and"); }));
    EXPECT_EQ(status(),
              "Saved filler and Audit Trail folder not found: using "
              "7_second_filler.mp3 and saving to " +
                  default_folder + " for now.");
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_GT(frame->session().DELAY_SECONDS, 6.0) << "the default filler plays";
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, missing_filler);
    EXPECT_EQ(frame->session().audit_trail_folder, missing_folder);
    EXPECT_EQ(frame->audit_trail_folder_in_use(), default_folder);
    EXPECT_EQ(log.matching("Saved filler missing, using the default for this run").size(), 1u);
    EXPECT_EQ(log.matching("Saved Audit Trail folder missing").size(), 1u);

    frame->Close();
    const std::string stored = read_settings();
    EXPECT_NE(stored.find("filler_file=" + missing_filler + "\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("audit_trail_folder=" + missing_folder + "\n"), std::string::npos)
        << stored;
    EXPECT_FALSE(fs::exists(missing_folder)) << "nothing was written under the missing share";
}

TEST_F(WindowTest, AFolderChosenByTheUserReplacesTheStandIn) {
    TempFolder temp;
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers") + "audit_trail_folder=" + (temp / "unplugged") +
                   "\n");
    ASSERT_TRUE(pump_events_until([&] { return status().starts_with("Saved Audit Trail"); }));
    frame->session().audit_trail_folder = temp.path().string();
    EXPECT_EQ(frame->audit_trail_folder_in_use(), temp.path().string());
}

TEST_F(WindowTest, ABadSavedFillerShowsItsBoxOnlyOnceTheAudioRuns) {
    TempFolder temp;
    const std::string bad = temp / "bad.mp3";
    // The file exists, so this is not the case of a lost filler: it is found and then fails to
    // load, which is reported in a box instead of the status line.
    write_text(bad, "no audio here");
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers", bad));
    ASSERT_TRUE(pump_events_until([&] { return !boxes.empty(); }));
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for a
    // prefix. The rest of the text, the cause, is left open.
    EXPECT_EQ(boxes[0].text.rfind("Failed to load filler audio file:\n", 0), 0u);
    EXPECT_EQ(boxes[0].streams_open, 1) << "the box came before the audio started";
}

TEST_F(WindowTest, ASearchThatFindsAPairSavesItAtOnce) {
    audio->devices = DEVICES;
    audio->default_output = 2;
    // Neither name is in DEVICES, so the saved pair cannot start and the search has to take over.
    write_settings(stored_pair("Gone In", "Gone Out"));
    finish_startup();
    EXPECT_EQ(status(), "Audio ready \u00b7 in: CABLE Output (Virtual Cable) \u00b7 out: Speakers");
    // Read without closing the window first. Unlike the first-run guess, a pair found by the
    // search must be in the file already.
    const std::string stored = read_settings();
    EXPECT_NE(stored.find("input_device=CABLE Output (Virtual Cable)\n"), std::string::npos)
        << stored;
    EXPECT_EQ(log.count("Auto-selected audio in=CABLE Output (Virtual Cable) out=Speakers"), 1u);
    EXPECT_TRUE(boxes.empty());
}

// Every try rewrites the configuration; the user's saved one must survive a
// search that finds nothing, or closing would store the last pair tried.
TEST_F(WindowTest, ASearchThatFindsNothingPutsBackTheSavedConfiguration) {
    audio->devices = DEVICES;
    // Streams still open but refuse to start, so every pair fails and each try leaves an entry in
    // audio->streams.
    audio->start_fails = true;
    write_settings(stored_pair("Mic", "Speakers"));
    finish_startup();
    EXPECT_EQ(status(), "Ready. Open Settings to choose audio devices.");
    EXPECT_GT(audio->streams.size(), 1u) << "the search tried more than the saved pair";
    // These fields are rewritten for each pair tried, so they match the saved values again only if
    // the search restored them at its end.
    EXPECT_EQ(frame->session().saved_input_name, "Mic");
    EXPECT_EQ(frame->session().saved_output_name, "Speakers");
    EXPECT_EQ(frame->session().input_mode, "device");
    EXPECT_TRUE(boxes.empty()) << "failed starts are silenced at start-up";
    EXPECT_FALSE(frame->session()._silent_audio_errors);

    // Closing stores whatever the session holds, so the file shows whether the restored names are
    // the ones that last.
    frame->Close();
    const std::string stored = read_settings();
    EXPECT_NE(stored.find("input_device=Mic\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("output_device=Speakers\n"), std::string::npos) << stored;
}

// A sound-server device: its server name, and for a monitor the sink it captures.
DeviceRecord server_device(int index, std::string description, int inputs, int outputs,
                           std::string server_name, std::string monitor_of = {}) {
    // The description is passed on here and moved from on the next line. Reversing the two would
    // hand device() an emptied string.
    DeviceRecord record = device(index, description, inputs, outputs);
    record.description = std::move(description);
    record.server_name = std::move(server_name);
    record.monitor_of = std::move(monitor_of);
    return record;
}

// One start-up case. The name in what becomes part of the test's name, so it must be unique and
// made of letters and digits. stored_input is searched for with its newline, so "input_device=\n"
// demands an empty value.
struct FeedbackStart {
    const char* what;
    bool second_sink;
    std::string settings;
    std::string status;
    std::string stored_input;
};

class FeedbackStartTest : public WindowTest, public ::testing::WithParamInterface<FeedbackStart> {};

// The default sink is where every other program plays: its monitor on its
// own output is a loop that keeps any sound circulating.
TEST_P(FeedbackStartTest, NoStartEverPairsASinkWithItsOwnMonitor) {
    const FeedbackStart& c = GetParam();
    // With one sink, the sole input is that sink's monitor and the sole output is the sink itself,
    // so no pair is allowed and the start must end without audio.
    audio->devices = {server_device(0, "Monitor of Studio", 2, 0, "studio.monitor", "studio"),
                      server_device(1, "Studio", 0, 2, "studio")};
    if (c.second_sink) {
        // With two sinks, each monitor may play on the other sink: 0 captures 2 and 1 captures 3,
        // which leaves 0 to 3 and 1 to 2.
        audio->devices = {server_device(0, "Monitor of Studio", 2, 0, "studio.monitor", "studio"),
                          server_device(1, "Monitor of Air", 2, 0, "air.monitor", "air"),
                          server_device(2, "Studio", 0, 2, "studio"),
                          server_device(3, "Air", 0, 2, "air")};
    }
    // Studio is the default output in both layouts; its index moves from 1 to 2 when the second
    // monitor is listed before it.
    audio->default_output = c.second_sink ? 2 : 1;
    write_settings(c.settings);
    finish_startup();
    EXPECT_EQ(status(), c.status);
    // Goes through all recorded streams, including those closed again, so a loop that was opened
    // briefly during a search fails too.
    for (const auto& opened : audio->streams) {
        EXPECT_FALSE(feeds_back(opened->request.input_device, opened->request.output_device))
            << opened->request.input_device.name << " -> " << opened->request.output_device.name;
    }
    frame->Close();
    const std::string stored = read_settings();
    EXPECT_NE(stored.find(c.stored_input), std::string::npos) << stored;
}

// In the last row the saved input's monitor_of is "air", the server name of the saved output. The
// pair is refused although both devices exist, and the start settles on Studio's monitor playing
// to Air.
INSTANTIATE_TEST_SUITE_P(
    Starts, FeedbackStartTest,
    ::testing::Values(
        FeedbackStart{
            "FirstStartWithTheDefaultSinksMonitorOnly", false, "",
            "Ready. Open Settings and choose an input other than \"Monitor of Studio\": it would "
            "feed \"Studio\" back into itself.",
            "input_device=\n"},
        FeedbackStart{"FirstStartWithASecondSink", true, "",
                      "Audio ready \u00b7 in: Monitor of Studio \u00b7 out: Air",
                      "input_device=Monitor of Studio\n"},
        FeedbackStart{"ALoopingPairSavedByAnOlderVersion", true,
                      stored_pair("Monitor of Air", "Air"),
                      "Audio ready \u00b7 in: Monitor of Studio \u00b7 out: Air",
                      "input_device=Monitor of Studio\n"}),
    [](const ::testing::TestParamInfo<FeedbackStart>& info) { return info.param.what; });

// Settings written before twins were told apart hold a plain description: it
// opens the twin it opened then (the last listed) and is stored by its new name.
TEST_F(WindowTest, APlainDescriptionSavedBeforeTwinsWereToldApartKeepsWorking) {
    audio->devices = {server_device(0, "USB Audio", 2, 0, "usb-A.in"),
                      server_device(1, "USB Audio", 2, 0, "usb-B.in"),
                      server_device(2, "Air", 0, 2, "air")};
    // The names now differ while both descriptions stay "USB Audio". The saved text therefore
    // equals no name and fits two descriptions, of which index 1 is the later.
    audio->devices[0].name = "USB Audio (usb-A.in)";
    audio->devices[1].name = "USB Audio (usb-B.in)";
    write_settings(stored_pair("USB Audio", "Air"));
    finish_startup();
    EXPECT_EQ(status(), "Audio ready \u00b7 in: USB Audio (usb-B.in) \u00b7 out: Air");
    ASSERT_EQ(audio->streams.size(), 1u) << "no search: the saved pair started";
    EXPECT_EQ(audio->streams[0]->request.input_device.server_name, "usb-B.in");
    frame->Close();
    // Closing replaces the ambiguous description with the full name, so the stored input now
    // points to one device.
    EXPECT_NE(read_settings().find("input_device=USB Audio (usb-B.in)\n"), std::string::npos);
}

TEST_F(WindowTest, WithoutAnyDeviceTheStartUpStillPingsAndSaysWhatToDo) {
    finish_startup();
    EXPECT_EQ(status(), "Ready. Open Settings to choose audio devices.");
    EXPECT_EQ(pings.size(), 1u);
}

TEST_F(WindowTest, AFailedDeviceScanShowsItsBoxAfterTheSequence) {
    audio->list_fails = true;
    // Waits for the box, then checks the status line: the sequence has to have reached its last
    // message by the time the box shows.
    ASSERT_TRUE(pump_events_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, "Audio Device Error");
    EXPECT_EQ(status(), "Ready. Open Settings to choose audio devices.");
    EXPECT_EQ(pings.size(), 1u);
}

TEST_F(WindowTest, AUsagePingThatCannotStartIsOnlyLoggedAndTheMetersRunAll) {
    ping_fails = true;
    audio->devices = DEVICES;
    write_settings(stored_pair("Mic", "Speakers"));
    finish_startup();
    const auto records = log.matching("telemetry start failed");
    ASSERT_EQ(records.size(), 1u);
    // A ping that fails does not concern the user, so it is logged at the lowest level of interest
    // and shows up nowhere else in this test.
    EXPECT_EQ(records[0].level, "DEBUG");
    EXPECT_NE(records[0].text.find("no thread for the ping"), std::string::npos);

    // The meter chain started all the same: the gauges follow the audio.
    std::vector<float> loud(1024 * 2, 0.5f), output;
    // The condition pumps another loud block each time it is evaluated, so there is a fresh level
    // whenever the meters next read one.
    ASSERT_TRUE(pump_events_until([&] {
        audio->last_stream()->pump(loud, output);
        return frame->vu_meter_L->GetValue() > 0;
    }));
}

}  // namespace
}  // namespace velmora::testing
