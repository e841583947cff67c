// Starting and stopping the device stream without a window: the order of the
// steps, what runs afterwards, and what a failed start leaves behind.
#include <functional>

#include "session/fake_audio_backend.h"
#include "session/session_fixture.h"

namespace velmora::testing {
namespace {

class StreamTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The fake looks a device up by its position in this list, so each index must equal its
        // position. In has two input channels, Out two output channels and Six Out six.
        use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2), device(2, "Six Out", 0, 6)});
        mark_log();
    }
};

TEST_F(StreamTest, TheStreamRunsOnTheChosenPairThroughTheEngineAndStopsClosed) {
    ASSERT_TRUE(session->configure_and_start_stream("In", "Six Out"));
    // The test holds its own pointer to the record, so it can look at the stream after the session
    // has dropped it.
    const auto stream = audio->last_stream();
    ASSERT_TRUE(stream && stream->started && !stream->output_only);
    EXPECT_EQ(stream->request.input_device.name, "In");
    EXPECT_EQ(stream->request.output_device.name, "Six Out");
    EXPECT_EQ(stream->request.channels, 2) << "the fewer channels of the two devices";
    EXPECT_EQ(session->stream_channels, 2);
    EXPECT_EQ(listener.status(), "Audio stream active (device input).");
    EXPECT_EQ(count_new("Device stream started in=In out=Six Out ch=2"), 1u);

    // Passthrough: the engine hands the input straight to the output.
    std::vector<float> out;
    // 2 * 1024 interleaved samples are 1024 frames of two channels. pump() zeroes the output
    // before the callback, so the 0.25 can only have come through the engine.
    ASSERT_TRUE(stream->pump(std::vector<float>(2 * 1024, 0.25f), out));
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_GT(session->meter_levels().input_level, 0.0);

    session->stop_stream();
    EXPECT_TRUE(stream->stopped);
    EXPECT_TRUE(stream->closed);
    EXPECT_EQ(session->stream, nullptr);
    EXPECT_EQ(session->meter_levels().input_level, 0.0) << "no stream, no levels";
    EXPECT_TRUE(listener.boxes.empty());
}

TEST_F(StreamTest, StartingAgainClosesTheRunningStreamFirst) {
    ASSERT_TRUE(session->configure_and_start_stream("In", "Out"));
    const auto first = audio->last_stream();
    ASSERT_TRUE(session->configure_and_start_stream("In", "Six Out"));
    EXPECT_TRUE(first->closed);
    EXPECT_EQ(audio->open_streams(), 1);
}

// One way for a start to fail: arrange prepares the fake, input is the device asked for, message
// goes to the status line and error is the detail behind it.
struct StartFailure {
    const char* name;
    std::function<void(FakeAudio&)> arrange;
    const char* input;
    const char* message;
    const char* error;
};

TEST_F(StreamTest, AFailedStartLeavesNoStreamOpenAndReportsWhy) {
    // The first case fails by name, before a device is opened. The others fail in the backend,
    // each one step later: looking the device up, opening the stream, starting it. In the last a
    // stream exists already and has to be let go.
    const StartFailure cases[] = {
        {"unknown device", [](FakeAudio&) {}, "Nowhere", "Failed to configure stream.",
         "Selected device not found."},
        {"device gone since the scan", [](FakeAudio& a) { a.vanished.insert(0); }, "In",
         "Failed to start audio stream.", "Invalid device"},
        {"open refused", [](FakeAudio& a) { a.open_fails = true; }, "In",
         "Failed to start audio stream.", "Device unavailable"},
        {"start refused", [](FakeAudio& a) { a.start_fails = true; }, "In",
         "Failed to start audio stream.", "Start refused"},
    };
    for (const bool silent : {false, true}) {
        for (const StartFailure& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silenced" : ""));
            // A fresh FakeAudio clears the switches and streams of the previous case, so the
            // device list is carried over. It is assigned in place because the session's backend
            // shares this object.
            const std::vector<DeviceRecord> devices = audio->devices;
            *audio = FakeAudio{};
            audio->devices = devices;
            c.arrange(*audio);
            listener.boxes.clear();
            mark_log();
            session->_silent_audio_errors = silent;

            EXPECT_FALSE(session->configure_and_start_stream(c.input, "Out"));
            EXPECT_EQ(session->stream, nullptr);
            EXPECT_EQ(audio->open_streams(), 0);
            EXPECT_EQ(listener.status(), c.message);
            // Silencing holds back the box only: the status and one log line still come, such as
            // "Failed to start audio stream.: Start refused".
            EXPECT_EQ(count_new(std::string(c.message) + ": " + c.error), 1u);
            if (silent) {
                EXPECT_TRUE(listener.boxes.empty());
            } else {
                ASSERT_EQ(listener.boxes.size(), 1u);
                EXPECT_EQ(listener.boxes[0].title, "Audio Stream Error");
                EXPECT_EQ(listener.boxes[0].text, std::string(c.message) +
                                                      "\n\nPlease check device selections."
                                                      "\n\nError: " +
                                                      c.error);
                EXPECT_TRUE(listener.boxes[0].deferred) << "a start never waits behind a box";
            }
        }
    }
}

TEST_F(StreamTest, AnOutputsOwnMonitorIsRefusedAndWhatRunsGoesOn) {
    DeviceRecord out = device(1, "Out", 0, 2);
    // The monitor's monitor_of matches this server_name, which marks its input as the sound Out
    // plays. Running the two together would feed the output back into itself.
    out.server_name = "out_sink";
    DeviceRecord monitor = device(3, "Monitor of Out", 2, 0);
    monitor.monitor_of = "out_sink";
    use_devices({device(0, "In", 2, 0), out, device(2, "Six Out", 0, 6), monitor});
    ASSERT_TRUE(session->configure_and_start_stream("In", "Six Out"));
    const auto running = audio->last_stream();

    EXPECT_FALSE(session->configure_and_start_stream("Monitor of Out", "Out"));
    // The same record is still the last one and still open: the refusal comes before the running
    // stream is touched or a new one opened.
    EXPECT_EQ(audio->last_stream(), running);
    EXPECT_FALSE(running->closed);
    EXPECT_EQ(session->saved_output_name, "Six Out");
    ASSERT_TRUE(session->feedback_refused);
    EXPECT_EQ(session->feedback_refused->input, "Monitor of Out");
    ASSERT_EQ(listener.boxes.size(), 1u);
    EXPECT_EQ(listener.boxes[0].title, "Audio Stream Error");
}

struct DelayCase {
    const char* name;
    bool filler;
    bool stream;
    bool lost_just_now;  // the stream reported a loss since the last look
    // What begin_delay() returns: the part that is missing, or nullopt when the delay starts.
    std::optional<std::string> refusal;
};

TEST_F(StreamTest, StartDelayIsRefusedWithoutAFillerOrWithoutAudioThatRuns) {
    // The filler is looked at first: with both missing the answer is "filler", not "buffer".
    const DelayCase cases[] = {
        {"no filler, no stream", false, false, false, "filler"},
        {"no filler", false, true, false, "filler"},
        {"filler, no stream", true, false, false, "buffer"},
        {"filler, stream lost since the last look", true, true, true, "buffer"},
        {"filler and stream", true, true, false, std::nullopt},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before: the third one needs no stream running although the second
        // started one.
        session->on_reset_clicked();
        if (c.filler) {
            session->use_filler(std::make_shared<const AudioBlock>(44100, 2), 1.0, "filler.wav");
        }
        if (c.stream) {
            ASSERT_TRUE(session->configure_and_start_stream("In", "Out"));
            if (c.lost_just_now) {
                // Nothing here calls _check_stream_health(), so begin_delay() has to notice the
                // loss by itself.
                audio->last_stream()->lost_reason = "the sound server went away";
            }
        }
        EXPECT_EQ(session->begin_delay(), c.refusal);
        EXPECT_EQ(session->proc->can_dump(), !c.refusal.has_value());
    }
}

}  // namespace
}  // namespace velmora::testing
