/*
 * Sends a real tone through the whole program: a frame starts its stream between two sinks, a
 * shell command plays into one and records the other, and the recording is judged by level and
 * pitch. It needs a running sound server with the sinks velmora_in and velmora_out, and the tools
 * sox, parec and paplay. The order matters: audio ready, stream started, then the tone, and the
 * frame is closed last.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/rules/temp_folder.h"
#include "app/velmora.h"
#include "controls/wx_test_app.h"
#include "engine/audio_processor.h"

namespace velmora::testing {

using namespace std::chrono_literals;
namespace {

// Must agree with the rates written into the sox and parec commands, or the measured pitch is
// scaled.
constexpr int RATE = 44100;
constexpr double TONE_HZ = 1000.0;

std::vector<std::int16_t> read_raw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof(sample))) {
        samples.push_back(sample);
    }
    return samples;
}

struct Window {
    double rms = 0.0;
    double hz = 0.0;
};

// Level and frequency (from rising zero crossings) of the loudest 200 ms of a recording.
Window loudest_window(const std::vector<std::int16_t>& samples) {
    const std::size_t size = RATE / 5;
    Window best;
    // Windows of 8820 samples start every 4410, so a tone cut by one window's edge lies further
    // inside the next. A recording shorter than one window leaves level and frequency at zero.
    for (std::size_t start = 0; start + size <= samples.size(); start += size / 2) {
        double sum = 0.0;
        int crossings = 0;
        for (std::size_t i = start; i < start + size; ++i) {
            const double x = samples[i] / 32768.0;
            sum += x * x;
            if (i > start && samples[i - 1] < 0 && samples[i] >= 0) {
                ++crossings;
            }
        }
        const double rms = std::sqrt(sum / size);
        if (rms > best.rms) {
            // 200 crossings in 8820 samples give 200 * 44100 / 8820 = 1000 Hz; one crossing more
            // or less moves the result by 5 Hz.
            best = {rms, crossings * static_cast<double>(RATE) / size};
        }
    }
    return best;
}

TEST(AudioSession, PassesAToneThroughTheEngineOnTheSoundServerDevice) {
    TempFolder temp;
    wxWeakRef<VelmoraFrame> frame = new VelmoraFrame(
        nullptr, "Velmora", nullptr, [](const wxString& text, const wxString& title, long) {
            ADD_FAILURE() << title.utf8_string() << ": " << text.utf8_string();
        });
    ASSERT_TRUE(pump_events_until(
        [&] {
            const std::string status = frame->status_label->GetLabel().utf8_string();
            return status.rfind("Ready", 0) == 0 || status.rfind("Audio ready", 0) == 0;
        },
        30s));

    ASSERT_TRUE(
        frame->session().configure_and_start_stream("Monitor of velmora_in", "velmora_out"));
    EXPECT_EQ(frame->session().stream_channels, 2);
    EXPECT_TRUE(frame->session().stream->is_active());

    const std::string tone = temp / "tone.wav";
    const std::string recording = temp / "out.raw";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 2 sine 1000 gain -6").c_str()),
              0);
    // Record the output sink while the tone plays into the input sink. Idle
    // null sinks deliver late at first, hence the lead-in before playing.
    const std::string command =
        "timeout 6 parec -d velmora_out.monitor --rate=44100 "
        "--channels=1 --format=s16le --latency-msec=20 > " +
        recording + " & sleep 1.5; paplay -d velmora_in " + tone + "; wait";
    ASSERT_EQ(std::system(command.c_str()) & 0xff, 0);

    EXPECT_GT(frame->session().proc->meter_snapshot().output_levels.size(), 0u);
    const Window loudest = loudest_window(read_raw(recording));
    // A sine 6 dB below full scale has an RMS of about 0.35, so the limit leaves room for some
    // loss but not for silence.
    EXPECT_GT(loudest.rms, 0.15) << "the tone did not come out";
    EXPECT_NEAR(loudest.hz, TONE_HZ, 15.0);

    frame->Close();
    // Closing only schedules the frame's deletion; idle processing carries it out, and the weak
    // reference then turns null.
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame);
}

}  // namespace
}  // namespace velmora::testing
