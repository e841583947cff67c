// A sound server that answers late, without a window: the start-up waits for
// it, the stand-in layer's devices never replace the saved setup, and the
// saved audio moves to the server once it answers, but not under an open
// dialog that lists the stand-in layer's devices.
#include <filesystem>
#include <fstream>
#include <thread>

#include "session/late_server_devices.h"
#include "session/session_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::string READY_TEXT =
    "Audio ready \u00b7 in: Monitor of velmora_in \u00b7 out: velmora_out";

class SoundServerWaitTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        const auto folder = config_home.path() / "velmora";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.ini")
            << "[Settings]\ninput_device=Monitor of velmora_in\noutput_device=velmora_out\n";
        audio->devices = ALSA_DEVICES;
        server_audio->devices = SERVER_DEVICES;
        session->_wait_for_sound_server({.startup_wait = 300ms, .saved_devices_wait = 600ms});
        session->sound_server_answers = [this] { return server_up; };
        session->open_server_backend = [this] {
            ++server_backends;
            return std::make_unique<FakeAudioBackend>(server_audio);
        };
        // The audio steps of the owner's start-up sequence.
        listener.startup_steps = [this] {
            session->begin_startup();
            session->_show_audio_outcome(session->_start_saved_audio());
        };
    }

    std::shared_ptr<FakeAudio> server_audio = std::make_shared<FakeAudio>();
    bool server_up = false;
    int server_backends = 0;
};

// The server answers during the wait, or only once the wait has run out and
// the stand-in layer has started what it could.
class ServerAnswersTest : public SoundServerWaitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerAnswersTest, TheStartUpWaitsAndThenStartsTheSavedDevicesOnTheServer) {
    const bool wait_runs_out = GetParam();
    ASSERT_TRUE(session->wait_at_startup());
    EXPECT_EQ(listener.status(), "Waiting for the sound server...");
    EXPECT_TRUE(server_watch.running());
    EXPECT_EQ(server_watch.interval, SERVER_WATCH_TICK_MS);
    session->_watch_sound_server();
    EXPECT_EQ(listener.startup_runs, 0) << "nothing is read from the stand-in layer yet";
    if (wait_runs_out) {
        std::this_thread::sleep_for(350ms);
        session->_watch_sound_server();
        EXPECT_EQ(listener.startup_runs, 1);
        EXPECT_EQ(server_watch.interval, STAND_IN_WATCH_TICK_MS);
        EXPECT_EQ(log.count("No sound server answered at start-up"), 1u);
        EXPECT_EQ(session->saved_input_name, "Monitor of velmora_in");
        EXPECT_EQ(audio->open_streams(), 0) << "no pair of the stand-in layer is searched for";
        EXPECT_EQ(listener.status(), "Waiting for the sound server...");
    }

    server_up = true;
    session->_watch_sound_server();
    EXPECT_EQ(server_backends, 1);
    EXPECT_EQ(listener.startup_runs, 1);
    ASSERT_TRUE(session->stream);
    EXPECT_EQ(server_audio->last_stream()->request.input_device.name, "Monitor of velmora_in");
    EXPECT_EQ(listener.status(), READY_TEXT);
    EXPECT_TRUE(listener.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Moments, ServerAnswersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "after_the_stand_in_start" : "during_the_wait";
                         });

TEST_F(SoundServerWaitTest, TheMoveWaitsWhileADialogListsTheStandInDevices) {
    ASSERT_TRUE(session->wait_at_startup());
    std::this_thread::sleep_for(350ms);
    session->_watch_sound_server();
    ASSERT_EQ(listener.startup_runs, 1);

    server_up = true;
    listener.may_replace_backend = false;
    session->_watch_sound_server();
    EXPECT_EQ(server_backends, 0);
    EXPECT_EQ(listener.status(), "Waiting for the sound server...");

    listener.may_replace_backend = true;
    session->_watch_sound_server();
    EXPECT_EQ(server_backends, 1);
    EXPECT_EQ(listener.status(), READY_TEXT);
}

}  // namespace
}  // namespace velmora::testing
