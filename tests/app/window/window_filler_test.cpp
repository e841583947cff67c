// Loading the filler into the main window and the engine.
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/filler/filler_fixtures.h"
#include "app/window/delay_fixture.h"
#include "engine/audio_processor.h"

namespace velmora::testing {
namespace {

// Gives each test a started window, two labels for the loader to fill in and devices with one and
// two input channels, so that a stream's channel count can be chosen by its input name.
class FillerTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        // The labels are children of the frame's panel, so the window deletes them. Their first
        // texts differ from what a load writes, which makes a change visible.
        file_label = new wxStaticText(frame->panel, wxID_ANY, "File: No file selected");
        delay_label = new wxStaticText(frame->panel, wxID_ANY, "Delay: 0.00 Seconds");
        use_devices({device(0, "Mono In", 1, 0), device(1, "Stereo In", 2, 0),
                     device(2, "Stereo Out", 0, 2)});
    }

    std::string make_tone(const std::string& name, double seconds, int channels) {
        // The length is cut to whole frames: 7.5 seconds gives 330750. Every channel carries the
        // same 440 Hz sine.
        const std::string path = temp / name;
        write_wav(path, static_cast<int>(seconds * 44100), channels, 44100,
                  [](int f, int) { return sine_sample(f, 440, 44100); });
        return path;
    }

    bool start(const std::string& input) {
        return frame->session().configure_and_start_stream(input, "Stereo Out");
    }

    std::string label(wxStaticText* text) const { return text->GetLabel().utf8_string(); }

    TempFolder temp;
    wxStaticText* file_label = nullptr;
    wxStaticText* delay_label = nullptr;
};

TEST_F(FillerTest, ALoadSetsTheDelayTheLabelsAndTheStatusLine) {
    const std::string path = make_tone("jingle.wav", 7.5, 2);
    frame->load_filler_file(path, file_label, delay_label);
    // 330750 frames at 44100 Hz are exactly 7.5 seconds, so the delay is the filler's own length.
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 7.5);
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, path);
    ASSERT_NE(frame->session().filler_audio_data, nullptr);
    EXPECT_EQ(frame->session().filler_audio_data->channels(), 2u)
        << "two channels before any stream";
    // The status line changes during the call itself, unlike the labels, which need settle()
    // first.
    EXPECT_EQ(status(), "Filler loaded. Delay: 7.50s.");
    EXPECT_EQ(label(file_label), "File: No file selected") << "labels change by deferred calls";
    settle();
    EXPECT_EQ(label(file_label), "File: jingle.wav");
    EXPECT_EQ(label(delay_label), "Delay: 7.50 Seconds");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FillerTest, TheFillerFollowsTheStreamsChannelsAndCapsTheDelay) {
    // With a mono input the stream has one channel, and the stereo file is mixed to fit it. The
    // second half does the reverse: a mono file becomes two channels for a stereo stream.
    ASSERT_TRUE(start("Mono In"));
    frame->load_filler_file(make_tone("stereo.wav", 1.0, 2));
    EXPECT_EQ(frame->session().filler_audio_data->channels(), 1u);

    ASSERT_TRUE(start("Stereo In"));
    frame->load_filler_file(make_tone("long.wav", 32.0, 1), file_label, delay_label);
    EXPECT_EQ(frame->session().filler_audio_data->channels(), 2u);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 30.0);
    // The audio is cut as well as the figure: 32 seconds would be 1411200 frames, and 1323000 are
    // kept.
    EXPECT_EQ(frame->session().filler_audio_data->frames(), 30u * 44100u);
    EXPECT_EQ(status(), "Filler loaded. Delay: 30.00s.");
    settle();
    EXPECT_EQ(label(delay_label), "Delay: 30.00 Seconds");
}

TEST_F(FillerTest, ALoadWhileAudioRunsRestartsItSoTheDelayLineFits) {
    ASSERT_TRUE(start("Stereo In"));
    // The old stream is held so that its closing can be seen after a new one has taken its place.
    const auto before = audio->last_stream();
    frame->load_filler_file(make_tone("five.wav", 5.0, 2));
    EXPECT_TRUE(before->closed);
    ASSERT_NE(audio->last_stream(), before);
    EXPECT_TRUE(audio->last_stream()->started);
    // The restarted engine has a delay line for the new filler.
    EXPECT_FALSE(frame->session().proc->begin_delay().has_value());
    EXPECT_EQ(status(), "Filler loaded. Delay: 5.00s.");
}

TEST_F(FillerTest, AMissingPathChangesNothing) {
    const std::string path = make_tone("kept.wav", 2.0, 2);
    frame->load_filler_file(path, file_label, delay_label);
    settle();
    const std::string status_before = status();
    // Three ways to have no file: no path at all, an empty path, and a path where nothing exists.
    // Each is ignored without a box, and the filler already loaded stays.
    for (const std::optional<std::string>& missing :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{temp / "deleted.wav"}}) {
        frame->load_filler_file(missing, file_label, delay_label);
    }
    // Lets any label change that was wrongly posted land before the labels are compared.
    settle();
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, path);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 2.0);
    EXPECT_EQ(label(file_label), "File: kept.wav");
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(boxes.empty());
}

// A text file renamed .mp3: FFmpeg opens it as MP3 and fails with a reason of its own.
std::string write_text_as_mp3(const TempFolder& temp) {
    const std::string bad = temp / "bad.mp3";
    write_text(bad, "no audio here\n");
    return bad;
}

void expect_failure_box(const std::vector<ShownBox>& boxes) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].style, wxOK | wxICON_ERROR);
    const std::string intro = "Failed to load filler audio file:\n";
    EXPECT_EQ(boxes[0].text.rfind(intro, 0), 0u);
    // Text beyond the introduction means that a reason was given; its wording is left to the
    // caller to check.
    EXPECT_GT(boxes[0].text.size(), intro.size());
}

TEST_F(FillerTest, AFailedLoadKeepsTheWorkingFillerAndLogsFfmpegsReason) {
    ASSERT_TRUE(start("Stereo In"));
    const std::string good = make_tone("good.wav", 2.0, 2);
    frame->load_filler_file(good, file_label, delay_label);
    settle();
    const auto running = audio->last_stream();
    // Keeping the pointer lets the test show that the very same filler object stays in place, not
    // an equal one loaded again.
    const auto filler = frame->session().filler_audio_data;
    const std::string status_before = status();
    mark_log();

    const std::string bad = write_text_as_mp3(temp);
    frame->load_filler_file(bad, file_label, delay_label);
    expect_failure_box(boxes);
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, good);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 2.0);
    EXPECT_EQ(frame->session().filler_audio_data, filler);
    EXPECT_EQ(status(), status_before);
    EXPECT_FALSE(running->closed) << "nothing to rebuild: the engine keeps its delay line";
    // The delay still starts, so the running engine and its filler remain usable after the failed
    // load.
    EXPECT_FALSE(frame->session().proc->begin_delay().has_value());
    settle();
    EXPECT_EQ(label(file_label), "File: good.wav");
    EXPECT_EQ(label(delay_label), "Delay: 2.00 Seconds");

    const auto messages = new_messages();
    // The log entry joins the path and the same reason the box shows. The reason is whatever
    // follows the first line break of the box text.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Failed to load filler audio file " + bad + ": " +
                            boxes[0].text.substr(boxes[0].text.find('\n') + 1)),
              messages.end());
    // FFmpeg puts the component's name and a memory address in front of its messages. The address
    // varies from run to run, so only the part before it is compared.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("FFmpeg: [mp3 @");
    })) << "FFmpeg's own words reach the log, not only the terminal";
}

TEST_F(FillerTest, AFailedLoadWithNoFillerInPlaceSaysSoInTheLabels) {
    ASSERT_TRUE(start("Stereo In"));
    // As after a start-up whose saved filler and default both failed.
    frame->session().filler_audio_data.reset();
    frame->session().FILLER_AUDIO_FILE_PATH.reset();
    frame->session().DELAY_SECONDS = 0.0;
    const auto running = audio->last_stream();
    frame->load_filler_file(write_text_as_mp3(temp), file_label, delay_label);
    expect_failure_box(boxes);
    EXPECT_EQ(frame->session().FILLER_AUDIO_FILE_PATH, std::nullopt);
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 0.0);
    EXPECT_EQ(frame->session().filler_audio_data, nullptr);
    EXPECT_FALSE(running->closed);
    // The engine refuses for want of a filler, which shows that the failed load handed it nothing.
    EXPECT_EQ(frame->session().proc->begin_delay(), std::optional<std::string>("filler"));
    settle();
    // With an earlier filler the label keeps that file's name. Here there is none to fall back on,
    // so the failure itself is shown.
    EXPECT_EQ(label(file_label), "File: Load failed.");
    EXPECT_EQ(label(delay_label), "Delay: 0.00 Seconds");
}

TEST_F(FillerTest, AFillerShorterThanTheShortestExactDelayIsRefusedAndTheMinimumLoads) {
    ASSERT_TRUE(start("Stereo In"));
    // Lengths are given in frames because the limit is an exact count; going through seconds, as
    // make_tone does, could lose a frame to rounding.
    const auto write_frames = [this](const std::string& name, int frames) {
        const std::string path = temp / name;
        write_wav(path, frames, 2, 44100, [](int f, int) { return sine_sample(f, 440, 44100); });
        return path;
    };
    frame->load_filler_file(write_frames("10ms.wav", 441));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    // 441 frames at 44100 Hz are exactly 10 ms. 1024 frames are about 23.2 ms and the message says
    // 24, so the minimum is rounded up.
    EXPECT_EQ(boxes[0].text,
              "Failed to load filler audio file:\nThe file is too short (441 samples, 10 ms). A "
              "filler must last at least 1024 samples (24 ms) at 44100 Hz.");
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, 7.0) << "the default filler stays";

    boxes.clear();
    // The limit is inclusive: a file of exactly 1024 frames loads, and none of them is lost on the
    // way.
    frame->load_filler_file(write_frames("shortest.wav", 1024));
    EXPECT_TRUE(boxes.empty());
    ASSERT_NE(frame->session().filler_audio_data, nullptr);
    EXPECT_EQ(frame->session().filler_audio_data->frames(), 1024u);
}

// Root mean square, a measure of loudness that ignores sign: samples 0.5 and -0.5 give 0.5. An
// empty buffer counts as silence, which also avoids dividing by zero.
double rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (const float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Silence at the input shows which audio is on air: the delay still plays
// what came in a quarter of a second ago, live audio would be silent.
TEST_F(DelayTest, ABadFillerChosenDuringADelayLeavesTheDelayOnAir) {
    enter_delay();
    // Confirms that a delay is really on before the bad file is loaded; otherwise the later checks
    // would prove nothing.
    ASSERT_TRUE(frame->session().proc->can_dump());
    const auto running = audio->last_stream();
    const auto filler = frame->session().filler_audio_data;

    frame->load_filler_file(write_text_as_mp3(temp));
    expect_failure_box(boxes);
    // Only half a filler length of silence goes in, so what comes out was still recorded before
    // the silence began.
    play(FILLER_SECONDS / 2, 0.0f);
    settle();
    EXPECT_GT(rms(last_output), INPUT_AMPLITUDE / 2) << "the delayed audio is still on air";
    // "busy" means that a delay is already running, so the failed load did not end it.
    EXPECT_EQ(frame->session().proc->begin_delay(), std::optional<std::string>("busy"));
    EXPECT_TRUE(frame->session().proc->can_dump());
    EXPECT_DOUBLE_EQ(frame->session().DELAY_SECONDS, FILLER_SECONDS);
    EXPECT_EQ(frame->session().filler_audio_data, filler);
    EXPECT_FALSE(running->closed);
    EXPECT_TRUE(frame->dump_button->is_armed());
    EXPECT_TRUE(frame->animated_delay_button->is_animation_active())
        << "the screen still shows the delay that is on air";

    // With this the silent input adds up to one and a half filler lengths, more than the delay
    // holds, so no earlier sound is left to play.
    play(FILLER_SECONDS, 0.0f);
    EXPECT_LT(rms(last_output), 0.001) << "once the delay has played out, its silence follows";
}

}  // namespace
}  // namespace velmora::testing
