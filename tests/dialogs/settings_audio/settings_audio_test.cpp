// The settings dialog open for ten seconds on a running stream: while its
// signal monitor opens the other inputs one by one, the output carries the
// input without a gap.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <algorithm>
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
#include "dialogs/settings_dialog.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr int RATE = 44100;

// Reads samples in the machine's own byte order, which has to be little-endian to match the
// recorder's s16le. An odd trailing byte is dropped, and a file that cannot be opened gives an
// empty list.
std::vector<std::int16_t> read_raw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof(sample))) {
        samples.push_back(sample);
    }
    return samples;
}

// RMS of consecutive 10 ms windows.
std::vector<double> window_levels(const std::vector<std::int16_t>& samples) {
    // 441 samples at 44100 Hz; a shorter remainder at the end is left out.
    const std::size_t size = RATE / 100;
    std::vector<double> levels;
    for (std::size_t start = 0; start + size <= samples.size(); start += size) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + size; ++i) {
            const double x = samples[i] / 32768.0;
            sum += x * x;
        }
        levels.push_back(std::sqrt(sum / size));
    }
    return levels;
}

TEST(SettingsDialogOnTheSoundServer, TheOutputHasNoGapWhileTheMonitorChecksTheInputs) {
    TempFolder temp;
    // The weak reference turns null once the frame is deleted, which the last check relies on.
    wxWeakRef<VelmoraFrame> frame = new VelmoraFrame(nullptr, "Velmora");
    ASSERT_TRUE(pump_events_until(
        [&] {
            const std::string status = frame->status_label->GetLabel().utf8_string();
            return status.rfind("Ready", 0) == 0 || status.rfind("Audio ready", 0) == 0;
        },
        30s));
    ASSERT_TRUE(frame->configure_and_start_stream("pulse", "pulse"));

    // The dialog is a wx window and is released through Destroy(), not delete.
    auto* dialog = new SettingsDialog(frame, frame->settings_host());
    dialog->Show();
    ASSERT_TRUE(pump_events_until([&] { return dialog->_init_done; }));
    ASSERT_TRUE(frame->signal_monitor && frame->signal_monitor->running());
    ASSERT_GT(frame->full_input_devices.size(), 1u) << "nothing else for the monitor to check";

    const std::string tone = temp / "tone.wav";
    const std::string recording = temp / "out.raw";
    // A full-scale sine lowered by 6 dB has an RMS near 0.35, well above the 0.1 that separates
    // tone from gap below.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone + " synth 10 sine 700 gain -6").c_str()),
              0);
    // The GUI thread waits here, but the monitor thread goes on with its checks.
    const std::string command =
        "timeout 14 parec -d velmora_out.monitor --rate=44100 "
        "--channels=1 --format=s16le --latency-msec=20 > " +
        recording + " & sleep 2; paplay -d velmora_in " + tone + "; sleep 1; wait";
    // The recorder's 14 seconds cover the 2 s lead, the 10 s tone and the 1 s tail, and the final
    // wait keeps the shell until the file is complete. The low byte is nonzero if the shell was
    // killed by a signal or could not be started.
    ASSERT_EQ(std::system(command.c_str()) & 0xff, 0);
    const std::size_t ticks = frame->device_signal_status.snapshot().size();
    pump_events_for(100ms);

    const std::vector<double> levels = window_levels(read_raw(recording));
    const auto loud = std::find_if(levels.begin(), levels.end(), [](double l) { return l > 0.1; });
    ASSERT_NE(loud, levels.end()) << "the tone did not come out";
    const std::size_t first = static_cast<std::size_t>(loud - levels.begin());
    // Nine of the ten seconds, skipping the tone's first and last half second.
    std::vector<std::size_t> gaps;
    // Levels are counted in 10 ms windows, so 50 to 950 spans 0.5 s to 9.5 s after the onset.
    for (std::size_t i = first + 50; i < first + 950 && i < levels.size(); ++i) {
        if (levels[i] < 0.1) {
            gaps.push_back(i - first);
        }
    }
    // The loop stops quietly at the end of a short recording, so its length needs a check of its
    // own.
    EXPECT_GE(levels.size(), first + 950) << "the recording ended early";
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " quiet 10 ms windows, the first at "
                              << (gaps.empty() ? 0 : gaps.front() * 10) << " ms";
    EXPECT_GT(ticks, 1u) << "the monitor checked the inputs meanwhile";

    // The monitor stops before its windows go away. Closing a top-level window only queues its
    // deletion, and the idle pass carries it out.
    frame->stop_signal_monitor();
    dialog->Destroy();
    frame->Close();
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(frame);
}

}  // namespace
}  // namespace velmora::testing
