// A sound server that answers after the program has started: the start-up waits
// for it, the stand-in layer's devices never replace the saved setup, and the
// saved audio starts on the server once it answers, without a restart.
#include "app/window/window_fixture.h"
#include "capture/fake_loopback_system.h"
#include "session/late_server_devices.h"

namespace velmora::testing {
namespace {

std::string stored(const std::string& mode, const std::string& input, const std::string& output) {
    return "[Settings]\ninput_device=" + input + "\noutput_device=" + output +
           "\ninput_mode=" + mode + "\nsource_pid=0\nsource_process_name=radio\n";
}

class LateServerTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        audio->devices = ALSA_DEVICES;
        server_audio->devices = SERVER_DEVICES;
        // Short waits let the tests that run them out finish quickly. The 300 ms bound the wait
        // for an answer, the 600 ms the later wait for the saved devices to be listed.
        frame->session()._wait_for_sound_server(
            {.startup_wait = 300ms, .saved_devices_wait = 600ms});
        // The hook captures this and reads server_up on each call, so a test that sets the flag
        // midway is noticed at the next question.
        frame->session().sound_server_answers = [this] { return server_up; };
        frame->session().open_server_backend = [this] {
            ++server_backends;
            return std::make_unique<FakeAudioBackend>(server_audio);
        };
        // Loopback support hangs on the same flag: a saved all_pc mode finds no capture until the
        // server answers.
        frame->session().loopback_environment = quick_capture_environment(
            std::make_shared<FakeLoopbackSystem>(), [this] { return server_up; });
    }

    // Gives false when the text does not show up before the pump gives up, so callers assert on it
    // before checking what depends on that state.
    bool status_is(const std::string& text) {
        return pump_events_until([&] { return status() == text; });
    }

    std::shared_ptr<FakeAudio> server_audio = std::make_shared<FakeAudio>();
    bool server_up = false;
    // Counts calls of the factory above, which shows whether the session opened the server's
    // backend more than once.
    int server_backends = 0;
};

TEST_F(LateServerTest, StartUpSaysItWaitsAndStartsNothingMeanwhile) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    ASSERT_TRUE(status_is("Waiting for the sound server..."));
    EXPECT_EQ(audio->open_streams(), 0);
    // The file does name an input, so an empty field here means that the saved setup has not been
    // taken into the session yet.
    EXPECT_TRUE(frame->session().saved_input_name.empty())
        << "nothing is read from the stand-in layer yet";
    EXPECT_TRUE(pings.empty());
}

// Whatever the saved input mode, a server that never answers leaves the saved
// setup as it was, also through the save at close.
class NoServerTest : public LateServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoServerTest, KeepsTheSavedDevicesAndModeThroughTheClose) {
    const std::string mode = GetParam();
    write_settings(
        stored(mode, mode == "application" ? "" : "Monitor of velmora_in", "velmora_out"));
    // The status text is the same before and after the wait runs out. Only the log entry and the
    // ping show that the 300 ms are over, so the checks below see the state after giving up.
    ASSERT_TRUE(pump_events_until(
        [&] { return log.count("No sound server answered at start-up") > 0 && !pings.empty(); }));
    EXPECT_EQ(status(), "Waiting for the sound server...");
    EXPECT_EQ(frame->session().input_mode, mode);
    EXPECT_EQ(frame->session().saved_output_name, "velmora_out");
    EXPECT_EQ(audio->open_streams(), 0) << "a pair of the stand-in layer was searched for";
    frame->Close();
    pump_events_for(20ms);
    const std::string saved = read_settings();
    // The newline belongs to the search text so that the whole value has to match, not just its
    // beginning.
    EXPECT_NE(saved.find("input_mode=" + mode + "\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("output_device=velmora_out\n"), std::string::npos) << saved;
}

TEST_F(LateServerTest, NoDevicesOnTheStandInLayerIsNoBoxToClick) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    audio->list_fails = true;
    // The ping marks the end of the start-up, and settle() then lets a queued box appear before
    // the list is checked.
    ASSERT_TRUE(pump_events_until([&] { return !pings.empty(); }));
    settle();
    EXPECT_TRUE(boxes.empty()) << boxes[0].title;
    EXPECT_EQ(status(), "Waiting for the sound server...");
    server_up = true;
    ASSERT_TRUE(status_is("Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out"));
}

INSTANTIATE_TEST_SUITE_P(SavedModes, NoServerTest,
                         ::testing::Values("device", "application", "all_pc"));

TEST_F(LateServerTest, ACloseWhileWaitingWritesNothingOverTheSavedSetup) {
    const std::string saved = stored("all_pc", "Monitor of velmora_in", "velmora_out");
    write_settings(saved);
    ASSERT_TRUE(status_is("Waiting for the sound server..."));
    frame->Close();
    pump_events_for(20ms);
    // The whole text is compared. A save would show even with the same devices, since it adds
    // lines such as audit_trail_folder that this text lacks.
    EXPECT_EQ(read_settings(), saved);
}

TEST_F(LateServerTest, AServerThatAnswersDuringTheWaitStartsTheSavedDevices) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    ASSERT_TRUE(status_is("Waiting for the sound server..."));
    // Set while the 300 ms still run. The zero count of the log message below confirms that the
    // wait did not run out first.
    server_up = true;
    ASSERT_TRUE(status_is("Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out"));
    EXPECT_EQ(server_backends, 1);
    EXPECT_EQ(audio->open_streams(), 0);
    ASSERT_EQ(server_audio->open_streams(), 1);
    EXPECT_EQ(server_audio->last_stream()->request.input_device.name, "Monitor of velmora_in");
    EXPECT_EQ(log.count("No sound server answered"), 0u);
    EXPECT_EQ(pings.size(), 1u);
}

TEST_F(LateServerTest, AServerThatAnswersAfterTheWaitTakesOverWithoutARestart) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    // Waiting for the ping puts the server's answer after the wait has run out, unlike in the test
    // before.
    ASSERT_TRUE(pump_events_until([&] { return !pings.empty(); }));
    ASSERT_EQ(log.count("No sound server answered at start-up"), 1u);
    server_up = true;
    ASSERT_TRUE(status_is("Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out"));
    EXPECT_EQ(server_audio->open_streams(), 1);
    EXPECT_EQ(pings.size(), 1u) << "one start-up, one ping";
}

TEST_F(LateServerTest, ASavedLoopbackModeStartsOnTheServerOnceItAnswers) {
    write_settings(stored("all_pc", "", "velmora_out"));
    ASSERT_TRUE(status_is("Waiting for the sound server..."));
    server_up = true;
    ASSERT_TRUE(pump_events_until([&] { return server_audio->open_streams() == 1; })) << status();
    EXPECT_TRUE(server_audio->last_stream()->output_only);
    EXPECT_EQ(frame->session().input_mode, "all_pc");
}

TEST_F(LateServerTest, AFirstRunGuessDoesNotWaitForDevicesOfItsOwn) {
    // Device 1 is velmora_out, the list's only output. No settings are written here, so there is
    // no saved pair to wait for.
    server_audio->default_output = 1;
    server_audio->devices = {device(0, "Built-in Audio Analog Stereo", 2, 0),
                             device(1, "velmora_out", 0, 2)};
    // The 10 s are longer than the 3 s limit of the pump below: if a guessed pair were held to the
    // wait for saved devices, the test would fail.
    frame->session()._wait_for_sound_server({.startup_wait = 300ms, .saved_devices_wait = 10s});
    server_up = true;
    ASSERT_TRUE(pump_events_until([&] { return server_audio->open_streams() == 1; }, 3s))
        << status();
    EXPECT_EQ(log.count("The saved audio devices did not appear"), 0u);
}

TEST_F(LateServerTest, SavedDevicesListedLateByTheServerAreWaitedForNotReplaced) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    // The server answers before its session manager has made the test's sinks.
    server_audio->devices = {device(0, "Built-in Audio Analog Stereo", 2, 2)};
    ASSERT_TRUE(status_is("Waiting for the sound server..."));
    server_up = true;
    // 300 ms is half of the 600 ms wait for saved devices, so the session must still be waiting
    // when the next lines look.
    pump_events_for(300ms);
    EXPECT_EQ(server_audio->open_streams(), 0) << "another pair was tried";
    EXPECT_EQ(status(), "Waiting for the sound server...");
    server_audio->devices = SERVER_DEVICES;
    ASSERT_TRUE(status_is("Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out"));
    EXPECT_FALSE(read_settings().find("Built-in") != std::string::npos);
}

TEST_F(LateServerTest, SavedDevicesThatNeverAppearOnTheServerLeadToTheUsualSearch) {
    write_settings(stored("device", "Monitor of velmora_in", "velmora_out"));
    // The one device has two inputs and two outputs, so the usual search can build a pair from it
    // once the 600 ms are over.
    server_audio->devices = {device(0, "Built-in Audio Analog Stereo", 2, 2)};
    server_up = true;
    ASSERT_TRUE(pump_events_until([&] { return status().rfind("Audio ready", 0) == 0; }, 5s));
    EXPECT_EQ(log.count("The saved audio devices did not appear on the sound server"), 1u);
    EXPECT_EQ(server_audio->open_streams(), 1);
}

}  // namespace
}  // namespace velmora::testing
