// A main window whose audio runs on the fake library with a short filler
// loaded and an Audit Trail folder of the test's own, and the means to play
// input through it as the audio thread would: the ground of the START DELAY,
// DUMP, key hook and meter tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "app/filler/filler_fixtures.h"
#include "app/window/window_fixture.h"

// After the program's headers: <sys/mount.h>, which the Audit Trail helpers
// need, defines BLOCK_SIZE as a macro.
#include "app/audit_trail/audit_trail_test_support.h"

namespace velmora::testing {

// The level of the last `seconds` of a WAV file read back.
inline double tail_rms(const WavFile& wav, double seconds) {
    const std::size_t count =
        static_cast<std::size_t>(seconds * wav.info.samplerate) * wav.info.channels;
    double sum = 0.0;
    for (std::size_t i = wav.samples.size() - count; i < wav.samples.size(); ++i) {
        sum += static_cast<double>(wav.samples[i]) * wav.samples[i];
    }
    return std::sqrt(sum / static_cast<double>(count));
}

class DelayTest : public WindowTest {
  protected:
    static constexpr double FILLER_SECONDS = 0.25;
    static constexpr float INPUT_AMPLITUDE = 0.25f;

    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2)});
        frame->session().audit_trail_folder = audit_folder.path().string();
        const std::string filler = temp / "filler.wav";
        write_wav(filler, static_cast<int>(FILLER_SECONDS * 44100), 2, 44100,
                  [](int f, int) { return sine_sample(f, 880, 44100); });
        frame->load_filler_file(filler);
        ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
        settle();  // the restart's own reports land before the test acts
        boxes.clear();
        mark_log();
    }

    // Plays `seconds` of a 440 Hz sine through the running stream, block by block.
    void play(double seconds, float amplitude = INPUT_AMPLITUDE) {
        const auto stream = audio->last_stream();
        const std::size_t channels = static_cast<std::size_t>(stream->request.channels);
        const int blocks = static_cast<int>(std::ceil(seconds * 44100 / 1024));
        std::vector<float> input(1024 * channels);
        for (int block = 0; block < blocks; ++block) {
            for (std::size_t i = 0; i < input.size(); ++i) {
                const double frame_no = played_frames_ + static_cast<double>(i / channels);
                input[i] =
                    amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * frame_no / 44100));
            }
            played_frames_ += 1024;
            ASSERT_TRUE(stream->pump(input, last_output));
        }
    }

    // START DELAY, then input until the filler has played out: the delay runs.
    void enter_delay() {
        frame->on_start_delay_clicked();
        play(FADE_DURATION + FILLER_SECONDS + 0.1);
        settle();
    }

    // Everything in the test's Audit Trail folder, hidden files included.
    std::vector<std::string> audit_entries() const { return entries_below(audit_folder.path()); }

    // The engine's DUMP text and the Audit Trail writer's both come by
    // deferred calls, and the later one stays: either may be showing.
    bool shows_dump_text(const std::string& engine_text) const {
        const std::string text = status();
        return text == engine_text || text.starts_with("Audit Trail saved: ");
    }

    // Waits until the writer has reported into the status line.
    bool wait_for_audit_status() {
        return pump_events_until(
            [&] {
                const std::string text = status();
                return text.starts_with("Audit Trail saved: ") ||
                       text == "Error saving Audit Trail file.";
            },
            15s);
    }

    TempFolder temp;
    TempFolder audit_folder;
    double played_frames_ = 0;
    std::vector<float> last_output;  // the last block that play() sent out
};

}  // namespace velmora::testing
