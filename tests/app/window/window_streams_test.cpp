// Starting, running and stopping the device stream through the fake library.
#include <cmath>

#include "app/window/window_fixture.h"
#include "engine/audio_processor.h"

namespace velmora::testing {
namespace {

class StreamTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The start-up runs before the devices are handed over, so it opens no stream. Tests can
        // then count audio->streams from zero.
        finish_startup();
        use_devices({
            device(0, "Stereo In", 2, 0),
            device(1, "Eight Out", 0, 8),
            device(2, "Eight In", 8, 0),
            device(3, "Mono Out", 0, 1),
        });
        // count_new() and new_messages() look at records after this mark, which keeps the
        // start-up's own lines out of the counts.
        mark_log();
    }

    // Sets the names and the mode, then applies them. The names stay in the session even when the
    // result is false.
    bool start(const std::string& input, const std::string& output) {
        frame->session().saved_input_name = input;
        frame->session().saved_output_name = output;
        frame->session().input_mode = "device";
        return frame->session().apply_audio_configuration();
    }
};

// channels is the expected result: the smaller of the input device's input channels and the output
// device's output channels.
struct ChannelCase {
    const char* input;
    const char* output;
    int channels;
};

TEST_F(StreamTest, TheStreamCarriesTheSmallerOfTheTwoDevicesChannels) {
    // For example, Eight In offers 8 channels and Mono Out takes 1, so the stream is opened with
    // 1.
    const ChannelCase cases[] = {
        {"Stereo In", "Eight Out", 2},
        {"Eight In", "Eight Out", 8},
        {"Eight In", "Mono Out", 1},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        // From the second case on, the previous stream is still running here, so the loop also
        // covers replacing one stream with another.
        ASSERT_TRUE(start(c.input, c.output));
        EXPECT_EQ(frame->session().stream_channels, c.channels);
        const auto stream = audio->last_stream();
        EXPECT_EQ(stream->request.channels, c.channels);
        EXPECT_EQ(stream->request.sample_rate, 44100);
        EXPECT_EQ(stream->request.frames_per_block, 1024);
        EXPECT_TRUE(stream->started);
        EXPECT_EQ(audio->open_streams(), 1) << "the previous stream is closed first";
        EXPECT_EQ(status(), "Audio stream active (device input).");
    }
    EXPECT_EQ(count_new("Device stream started in=Eight In out=Mono Out ch=1"), 1u);
}

TEST_F(StreamTest, PassesAudioThroughTheEngineAndLogsStatusFlags) {
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    // 1024 frames of two interleaved channels make 2048 samples, exactly one block of the stream.
    std::vector<float> input(1024 * 2), output;
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A peak of 0.25 stays well below full scale, and its mean level of about 0.18 is still
        // above the 0.1 the meter is checked against.
        input[i] = 0.25f * std::sin(static_cast<float>(i) * 0.05f);
    }
    // Marks the log again, since the start has written its own line and the check below wants no
    // message at all from a normal block.
    mark_log();
    ASSERT_TRUE(audio->last_stream()->pump(input, output));
    EXPECT_EQ(output, input) << "passthrough plays the input unchanged";
    EXPECT_GT(frame->session().proc->meter_snapshot().input_level, 0.1);
    EXPECT_TRUE(new_messages().empty());

    // Both flags are raised in one block and must end up in a single warning, joined by a comma.
    ASSERT_TRUE(audio->last_stream()->pump(input, output,
                                           {.input_overflow = true, .output_underflow = true}));
    const auto warnings = log.matching("PortAudio duplex status: ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, "WARNING");
    EXPECT_EQ(warnings[0].message, "PortAudio duplex status: input overflow, output underflow");
}

TEST_F(StreamTest, EmptyNamesStartNothingAndStopNothing) {
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    const auto running = audio->last_stream();
    EXPECT_FALSE(start("", "Eight Out"));
    EXPECT_FALSE(start("Stereo In", ""));
    // Calls the inner step directly, so the refusal of empty names does not rest on the session's
    // saved names.
    EXPECT_FALSE(frame->session().configure_and_start_stream("", ""));
    EXPECT_TRUE(running->started && !running->closed);
    // The list keeps closed streams as well, so a size of 1 means that none of the three refused
    // calls opened anything.
    EXPECT_EQ(audio->streams.size(), 1u);
}

TEST_F(StreamTest, AnUnknownNameWhileAudioRunsKeepsItRunningButIsAFailure) {
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    const auto running = audio->last_stream();
    frame->session().input_mode = "device";
    // The name is looked up before the running stream is touched. A failure at this point costs
    // nothing, whereas one while opening leaves no stream, as the next failure test shows.
    EXPECT_FALSE(start("Unplugged Mic", "Eight Out"));
    EXPECT_TRUE(running->started && !running->closed) << "what ran before still runs";
    EXPECT_EQ(frame->session().saved_input_name, "Unplugged Mic");
    // The wanted name is kept but its index is cleared, so no index of the earlier device remains
    // under the new name.
    EXPECT_EQ(frame->session().input_device_index, std::nullopt);
    EXPECT_EQ(status(), "Failed to configure stream.");
    EXPECT_EQ(count_new("Failed to configure stream.: Selected device not found."), 1u);
    // The box comes through the event queue, so events have to be processed before boxes is
    // examined.
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Audio Stream Error");
    EXPECT_EQ(boxes[0].text,
              "Failed to configure stream.\n\nPlease check device selections.\n\n"
              "Error: Selected device not found.");
}

// One way for a start to fail: arrange breaks the fake library, and error_text is the cause
// expected after the status text in the log.
struct StartFailure {
    const char* name;
    std::function<void(FakeAudio&)> arrange;
    const char* input;
    const char* error_text;
};

TEST_F(StreamTest, AFailedStartLeavesNoStreamAndReportsTheCause) {
    const StartFailure cases[] = {
        {"no usable channels now", [](FakeAudio& a) { a.devices[0].max_input_channels = 0; },
         "Stereo In", "Selected devices have no usable channels."},
        {"device gone since the scan", [](FakeAudio& a) { a.vanished.insert(0); }, "Stereo In",
         "Invalid device"},
        {"open refused", [](FakeAudio& a) { a.open_fails = true; }, "Stereo In",
         "Device unavailable"},
        // A stream that opened but would not start is a failure, and is closed.
        {"start refused", [](FakeAudio& a) { a.start_fails = true; }, "Stereo In", "Start refused"},
    };
    // Copied before the loop because the first case changes devices[0]; every case begins again
    // from this list.
    const std::vector<DeviceRecord> devices = audio->devices;
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        *audio = FakeAudio{};
        audio->devices = devices;
        // A good start on device 2 comes first, so the failing start has a running stream to
        // replace. The faults tied to one device concern device 0 and are set up afterwards.
        ASSERT_TRUE(start("Eight In", "Eight Out"));
        c.arrange(*audio);
        boxes.clear();
        mark_log();

        EXPECT_FALSE(start(c.input, "Eight Out"));
        EXPECT_EQ(frame->session().stream, nullptr);
        EXPECT_EQ(audio->open_streams(), 0);
        EXPECT_EQ(status(), "Failed to start audio stream.");
        // This shorter text is part of the full message counted next. One match for each means
        // there is a single record, and that it carries the cause.
        EXPECT_EQ(count_new("Failed to start audio stream"), 1u);
        EXPECT_EQ(count_new(std::string("Failed to start audio stream.: ") + c.error_text), 1u)
            << ::testing::PrintToString(new_messages());
        EXPECT_EQ(count_new("Error stopping PortAudio stream"), 0u)
            << "a stream that never ran is closed without a stop";
        settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Audio Stream Error");
    }
}

TEST_F(StreamTest, SilencedErrorsReachOnlyTheLogAndTheStatusLine) {
    frame->session()._silent_audio_errors = true;
    frame->session().handle_stream_error("Failed to start audio stream.", "boom");
    // Gives a queued box the chance to appear; without this the empty list would prove nothing.
    settle();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(status(), "Failed to start audio stream.");
    EXPECT_EQ(count_new("Failed to start audio stream.: boom"), 1u);
}

TEST_F(StreamTest, StopClosesTheStreamEvenWhenStoppingFails) {
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    const auto stream = audio->last_stream();
    audio->stop_fails = true;
    frame->session().stop_stream();
    EXPECT_TRUE(stream->closed) << "a failed stop must not leave the callback running";
    EXPECT_EQ(frame->session().stream, nullptr);
    EXPECT_EQ(count_new("Error stopping PortAudio stream"), 1u);

    // A failing close still lets go of the stream; its failure is logged too.
    audio->stop_fails = false;
    audio->close_fails = true;
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    frame->session().stop_stream();
    EXPECT_EQ(frame->session().stream, nullptr);
    // With close failing, the closed flag is no proof of release, so the test checks that the
    // stream object itself was destroyed.
    EXPECT_TRUE(audio->last_stream()->destroyed);
}

TEST_F(StreamTest, StoppingEndsADelayAndResetsBothButtons) {
    // The filler comes first because its length sets DELAY_SECONDS, which the button animation
    // uses below.
    frame->load_filler_file(std::string(VELMORA_SOURCE_DIR) + "/resources/7_second_filler.mp3");
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    settle();  // the start's own reports land before the delay starts
    // begin_delay() returns a value when it could not begin, so an empty result means the delay is
    // running.
    ASSERT_FALSE(frame->session().proc->begin_delay().has_value());
    // The delay was begun on the processor itself, not through the window, so both buttons are put
    // into their active state by hand.
    frame->animated_delay_button->start_animation(frame->session().DELAY_SECONDS);
    frame->set_dump_button_state(true);

    frame->session().stop_stream();
    settle();
    EXPECT_FALSE(frame->session().proc->can_dump());
    EXPECT_FALSE(frame->dump_button->is_armed());
    EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
}

TEST_F(StreamTest, LoopbackModesFallBackToDeviceWithoutStarting) {
    ASSERT_TRUE(start("Stereo In", "Eight Out"));
    for (const char* mode : {"application", "all_pc"}) {
        // Set anew in each round, because the fallback has just put the mode back to "device".
        frame->session().input_mode = mode;
        EXPECT_FALSE(frame->session().apply_audio_configuration());
        EXPECT_EQ(frame->session().input_mode, "device");
    }
    // The fallback neither opens a second stream nor stops the first: the one started above is
    // still the only entry and still runs.
    EXPECT_EQ(audio->streams.size(), 1u);
    EXPECT_TRUE(audio->last_stream()->started && !audio->last_stream()->closed);
    settle();
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace velmora::testing
