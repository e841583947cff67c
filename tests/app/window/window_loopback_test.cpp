// The loopback input modes of the main window: the capture started before the
// output-only stream, its audio through the engine, and every failure leaving
// nothing open.
#include <unistd.h>

#include <thread>

#include "app/window/window_fixture.h"
#include "capture/fake_loopback_system.h"

using velmora::platform::ProcessEntry;

namespace velmora::testing {
namespace {

// Runs the session's capture modes with fakes on every side: FakeLoopbackSystem records what
// capture was asked for, FakeAudio holds the output stream, and the running list plays the
// system's processes. A start takes the mode and output from the session, looks up the source if
// an application is wanted, starts the capture and then opens a stream without input. Tests edit
// the running list between calls to the health check and the retry, which makes a source end and
// return without real processes or timers. The start-up has to be finished before the hooks are
// set, so that each test starts from an idle session.
class LoopbackTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        // Outputs with 6, 1 and 2 channels cover the cases above, below and at the stereo limit of
        // the capture stream.
        use_devices({device(0, "Stereo In", 2, 0), device(1, "Six Out", 0, 6),
                     device(2, "Mono Out", 0, 1), device(3, "Stereo Out", 0, 2)});
        // The lambda reads supported when asked, so a test can withdraw the support after SetUp.
        frame->session().loopback_environment =
            quick_capture_environment(system, [this] { return supported; });
        // Both hooks read the running list at call time: the first finds one process by pid and
        // gives nothing for a pid that has ended, the second returns the whole list. Pushing or
        // removing an entry is therefore the same as a program starting or ending.
        frame->session().source_lookup = {[this](std::uint32_t pid) -> std::optional<ProcessEntry> {
                                              for (const auto& entry : running) {
                                                  if (entry.pid == pid) {
                                                      return entry;
                                                  }
                                              }
                                              return std::nullopt;
                                          },
                                          [this] { return running; }, 1000, nullptr};
        // count_new() looks only at messages after this mark, which keeps those of the start-up
        // out of the counts.
        mark_log();
    }

    // Sets the fields directly instead of going through a settings file. For "application" the
    // caller must have set source_pid and source_process_name first, as they are not touched here.
    bool start_mode(const std::string& mode, const std::string& output = "Six Out") {
        frame->session().input_mode = mode;
        frame->session().saved_output_name = output;
        return frame->session().apply_audio_configuration();
    }

    std::shared_ptr<FakeLoopbackSystem> system = std::make_shared<FakeLoopbackSystem>();
    bool supported = true;
    // The processes the source search sees.
    std::vector<ProcessEntry> running{{40, 1, "player", {"player"}, ""},
                                      {60, 1, "radio", {"radio"}, ""}};
};

TEST_F(LoopbackTest, AllPcCapturesEverythingButThisProgramIntoAnOutputOnlyStream) {
    ASSERT_TRUE(start_mode("all_pc"));
    EXPECT_EQ(system->last_pid, static_cast<std::uint32_t>(::getpid()));
    // The pid is this program's own and the include flag is false, so the pid names what to leave
    // out. Application mode passes the flag as true.
    EXPECT_FALSE(system->last_include);
    const auto stream = audio->last_stream();
    ASSERT_TRUE(stream && stream->output_only && stream->started);
    EXPECT_EQ(stream->request.channels, 2);
    EXPECT_EQ(status(), "Audio stream active (all PC audio except Velmora).");
    EXPECT_EQ(count_new("Loopback stream started mode=all_pc pid=" + std::to_string(::getpid()) +
                        " out=Six Out ch=2"),
              1u);

    // A captured packet comes out of the engine (passthrough) in the next block.
    system->client()->deliver({{16384, -16384}, 1, 0});
    // The packet reaches the buffer on its own time, so this waits up to 100 times 10 ms, one
    // second in all. A block pumped too early would hold only silence.
    for (int i = 0; i < 100 && frame->session().loopback_capture->buffered_frames() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::vector<float> out;
    ASSERT_TRUE(stream->pump(std::vector<float>(2 * 1024), out));
    // Sample 16384 divided by the 16-bit full scale of 32768 is 0.5. The one stereo frame fills
    // out[0] and out[1], and the rest of the block has nothing to play.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.0f) << "what was not captured is silence";
}

// A saved pid and name as the settings would hold them, with the pid that must end up captured. A
// saved pid of 0 means that only the name is known.
struct PidCase {
    const char* name;
    int saved_pid;
    const char* saved_name;
    int expected;
};

TEST_F(LoopbackTest, ApplicationModeCapturesTheSavedProcessOnlyWhileItIsStillThatProgram) {
    // In the last case pid 40 is running but belongs to player, not to the saved radio. The pid
    // alone is not enough, so the search goes on by name and finds 60.
    const PidCase cases[] = {
        {"saved and running", 40, "player", 40},
        {"found by name", 0, "radio", 60},
        {"saved pid now another program", 40, "radio", 60},
    };
    for (const PidCase& c : cases) {
        SCOPED_TRACE(c.name);
        frame->session().source_pid = c.saved_pid;
        frame->session().source_process_name = c.saved_name;
        ASSERT_TRUE(start_mode("application"));
        EXPECT_EQ(system->last_pid, static_cast<std::uint32_t>(c.expected));
        EXPECT_TRUE(system->last_include);
        // The pid that was found is written back to the session, so a start by name alone leaves
        // 60 in place of the 0.
        EXPECT_EQ(frame->session().source_pid, c.expected);
        EXPECT_EQ(status(), "Audio stream active (app " +
                                std::string(c.expected == 40 ? "player" : "radio") + ", PID " +
                                std::to_string(c.expected) + ").");
    }
}

TEST_F(LoopbackTest, TheStreamCarriesOneOrTwoChannels) {
    const std::pair<const char*, int> cases[] = {
        {"Mono Out", 1}, {"Stereo Out", 2}, {"Six Out", 2}};
    // The stream takes the output's channels up to two: 1 stays 1, 2 stays 2 and 6 becomes 2.
    for (const auto& [output, channels] : cases) {
        ASSERT_TRUE(start_mode("all_pc", output));
        EXPECT_EQ(frame->session().stream_channels, channels);
        EXPECT_EQ(audio->last_stream()->request.channels, channels);
        // The capture is asked for the same count as the stream, so a captured frame fits an
        // output frame.
        EXPECT_EQ(system->client()->requested.channels, channels);
    }
}

// Each arrange spoils one step of an all_pc start that would otherwise work, and error is the
// cause expected after the general message in the log.
struct FailureCase {
    const char* name;
    std::function<void(AudioSession&, FakeLoopbackSystem&, FakeAudio&)> arrange;
    const char* error;
};

TEST_F(LoopbackTest, AFailedStartLeavesNothingOpenAndSaysWhy) {
    const FailureCase cases[] = {
        {"no output",
         [](AudioSession& f, FakeLoopbackSystem&, FakeAudio&) { f.saved_output_name = "Gone Out"; },
         "Selected output device not found."},
        {"no application",
         [](AudioSession& f, FakeLoopbackSystem&, FakeAudio&) {
             f.input_mode = "application";
             // Pid 99 is not in the list and the name is empty, so there is nothing to wait for
             // and the start is an error. With a name, the session would wait for the program
             // instead.
             f.source_pid = 99;
             f.source_process_name = "";
         },
         "Select a source application in Settings."},
        {"capture fails",
         [](AudioSession&, FakeLoopbackSystem& s, FakeAudio&) {
             s.script.activation = platform::E_INVALIDARG;
         },
         "Activation failed: 0x80070057"},
        {"output fails",
         [](AudioSession&, FakeLoopbackSystem&, FakeAudio& a) { a.open_fails = true; },
         "Device unavailable"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script, open_fails and the mode outlast a case, so they are put back here and below.
        // Otherwise one case's failure would hide the next one's.
        system->script = ActivationScript{};
        audio->open_fails = false;
        boxes.clear();
        mark_log();
        frame->session().input_mode = "all_pc";
        frame->session().saved_output_name = "Six Out";
        c.arrange(frame->session(), *system, *audio);
        EXPECT_FALSE(frame->session().apply_audio_configuration());
        EXPECT_EQ(frame->session().stream, nullptr);
        EXPECT_EQ(frame->session().loopback_capture, nullptr);
        EXPECT_EQ(audio->open_streams(), 0);
        // A start that ends before the capture may have no client. When the output fails, the
        // capture is already running and must be stopped again.
        if (auto client = system->client()) {
            EXPECT_FALSE(client->started && !client->stopped) << "a capture was left running";
        }
        EXPECT_EQ(status(), "Failed to start process-loopback stream.");
        // This text is part of the longer one below. A count of 1 for both means one single
        // message that also carries the cause.
        EXPECT_EQ(count_new("Failed to start process-loopback stream"), 1u);
        EXPECT_EQ(count_new(std::string("Failed to start process-loopback stream.: ") + c.error),
                  1u)
            << ::testing::PrintToString(new_messages());
        // The box arrives through the event loop, so it can be counted only after the queue has
        // been worked off.
        settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Audio Stream Error");
    }
}

TEST_F(LoopbackTest, StoppingClosesTheStreamBeforeTheCaptureAndSilencesTheCallback) {
    ASSERT_TRUE(start_mode("all_pc"));
    // Stream and client are held here because the session lets go of its own pointers when it
    // stops.
    const auto stream = audio->last_stream();
    const auto client = system->client();
    frame->session().stop_stream();
    EXPECT_TRUE(stream->closed);
    EXPECT_TRUE(client->stopped);
    EXPECT_EQ(frame->session().loopback_capture, nullptr);
    // A block that still arrives finds no capture: silence, no crash.
    std::vector<float> out(2 * 1024, 1.0f);
    // Called directly to imitate a late block. The buffer starts at 1.0, so the zeros must have
    // been written by the callback and not merely left there.
    frame->session().output_callback(out.data(), 1024, 2, {});
    EXPECT_EQ(out, std::vector<float>(2 * 1024, 0.0f));
}

TEST_F(LoopbackTest, WithoutCaptureSupportTheModesFallBackToDevice) {
    supported = false;
    EXPECT_FALSE(start_mode("application"));
    EXPECT_EQ(frame->session().input_mode, "device");
    // The list also keeps closed streams, so an empty one shows that none was opened even for a
    // moment.
    EXPECT_TRUE(audio->streams.empty());
}

TEST_F(LoopbackTest, AnEndedSourceIsWaitedForAndCapturedAgainOnlyAsTheSameProgram) {
    frame->session().source_pid = 60;
    frame->session().source_process_name = "radio";
    ASSERT_TRUE(start_mode("application"));

    // The player restarts: its old process is gone.
    running = {{40, 1, "player", {"player"}, ""}};
    // Pid 60 has just left the list. The check is called by hand so that the test does not depend
    // on a timer.
    frame->session()._check_stream_health();
    EXPECT_EQ(frame->session().stream, nullptr);
    EXPECT_EQ(frame->session().loopback_capture, nullptr);
    EXPECT_EQ(status(), "Audio lost: source application ended. Waiting for radio...");
    EXPECT_TRUE(frame->session().audio_lost());
    const std::string waiting = "Audio lost: source application ended. Waiting for radio...";
    EXPECT_EQ(count_new(waiting), 1u);

    const int activations = system->activations;
    frame->session()._retry_lost_audio();
    // An unchanged count of activations shows that the retry did not even try to capture something
    // else.
    EXPECT_EQ(system->activations, activations) << "nothing captured in its place";
    EXPECT_EQ(count_new(waiting), 1u) << "a retry that finds nothing stays quiet";

    running.push_back({61, 1, "radio", {"radio"}, ""});
    running.push_back({62, 1, "radio", {"radio"}, ""});
    frame->session()._retry_lost_audio();
    EXPECT_EQ(frame->session().stream, nullptr) << "of two namesakes none is taken";
    EXPECT_EQ(status(),
              "Audio lost: source application ended. Waiting for radio... 2 programs run as "
              "radio: choose one in Settings.");

    // Removes 62 and leaves 61 as the only radio, so the name is clear again and the next retry
    // may take it.
    running.pop_back();
    frame->session()._retry_lost_audio();
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_EQ(system->last_pid, 61u);
    EXPECT_EQ(frame->session().source_pid, 61);
    EXPECT_EQ(frame->session().input_mode, "application");
    EXPECT_EQ(status(), "Audio stream active (app radio, PID 61).");
    EXPECT_FALSE(frame->session().audio_lost());
}

TEST_F(LoopbackTest, ASavedApplicationThatDoesNotRunIsWaitedForNotReplaced) {
    frame->session().source_pid = 77;
    frame->session().source_process_name = "playout";
    // The same false as a failed start, but the mode stays and no box appears: the saved name
    // gives the session something to wait for.
    EXPECT_FALSE(start_mode("application"));
    EXPECT_EQ(frame->session().input_mode, "application");
    EXPECT_EQ(audio->open_streams(), 0);
    EXPECT_TRUE(boxes.empty()) << "waiting is no error";
    EXPECT_EQ(status(), "Audio lost: source application not running. Waiting for playout...");

    running.push_back({80, 1, "playout", {"playout"}, ""});
    frame->session()._retry_lost_audio();
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_EQ(system->last_pid, 80u);
}

TEST_F(LoopbackTest, AtStartUpTheStatusLineNamesTheCapturedApplicationNotADevice) {
    write_settings(
        "[Settings]\ninput_device=Stereo In\noutput_device=Stereo Out\ninput_mode=application\n"
        "source_pid=0\nsource_process_name=radio\n");
    // Runs the sequence again by hand, this time on the file just written and with the fake
    // processes in place. Pid 0 leaves the name radio to lead to 60.
    frame->_startup_sequence();
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_EQ(system->last_pid, 60u);
    EXPECT_EQ(status(), "Audio stream active (app radio, PID 60).");
}

TEST_F(LoopbackTest, AtStartUpASavedApplicationIsWaitedForAndNeverTurnsIntoADevice) {
    // "Stereo In" into "Stereo Out" would work: the device search must not run.
    write_settings(
        "[Settings]\ninput_device=Stereo In\noutput_device=Stereo Out\ninput_mode=application\n"
        "source_pid=4242\nsource_process_name=paplay\n");
    frame->_startup_sequence();
    EXPECT_EQ(frame->session().input_mode, "application");
    EXPECT_EQ(audio->open_streams(), 0);
    EXPECT_EQ(status(), "Audio lost: source application not running. Waiting for paplay...");
    // Saving during the wait must store the mode as it was chosen, or the next start would open a
    // device instead.
    frame->session().save_settings();
    EXPECT_NE(read_settings().find("input_mode=application"), std::string::npos);

    // Started as paplay, the process is pacat: found by the name it was started as.
    running.push_back({90, 1, "pacat", {"paplay", "tone.wav"}, "/tmp"});
    // The process name pacat does not match the saved paplay, but the first entry of its command
    // line does.
    frame->session()._retry_lost_audio();
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_EQ(system->last_pid, 90u);
    EXPECT_EQ(status(), "Audio stream active (app paplay, PID 90).");
}

}  // namespace
}  // namespace velmora::testing
