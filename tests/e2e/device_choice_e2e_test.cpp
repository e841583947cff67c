// The real program choosing its devices on the test session's sound server: a
// first start whose only input is the default sink's own monitor, and two
// sinks of one description, each reopened by its name after restarts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <thread>

#include "e2e/program_rig.h"
#include "e2e/settings_window.h"
#include "e2e/work_folder.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void report(const std::string& what, double value, const char* unit) {
    std::cout << "[ measured ] " << what << " " << value << " " << unit << "\n";
}

double rms(const Audio& audio, long from, long until) {
    double sum = 0.0;
    long count = 0;
    for (const auto& channel : audio.channels) {
        for (long frame = std::max(0L, from); frame < std::min(until, audio.frames()); ++frame) {
            const double sample = channel[static_cast<std::size_t>(frame)];
            sum += sample * sample;
            ++count;
        }
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

void load_null_sink(const std::string& sink, const std::string& description) {
    const CommandResult loaded = run_command(
        {"pactl", "load-module", "module-null-sink", "sink_name=" + sink,
         "sink_properties=device.description=" + description, "rate=44100", "channels=2"});
    if (loaded.exit_code != 0) {
        throw std::runtime_error("cannot load the null sink " + sink);
    }
}

void unload_sink(const std::string& sink) {
    if (const auto module = sound_server::sink_module(sink)) {
        sound_server::unload_module(*module);
    }
}

// Records a sink's monitor, as a listener on that sink would hear it.
class MonitorRecorder {
  public:
    MonitorRecorder(const std::filesystem::path& work, const std::string& sink)
        : path_(work / (sink + ".raw")),
          parec_({"parec", "--device=" + sink + ".monitor", "--rate=44100", "--channels=2",
                  "--format=s16le", "--latency-msec=20"},
                 path_, work / "parec.log") {
        const auto deadline = Clock::now() + 10s;
        while (frames() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }
    long frames() const { return raw_s16_frames(path_, 2); }
    Audio stop() {
        parec_.stop();
        return read_raw_s16(path_, 2);
    }

  private:
    std::filesystem::path path_;
    ChildProcess parec_;
};

class DeviceChoiceEndToEnd : public ::testing::Test {
  protected:
    // Back to the session's own sinks and defaults for the next test.
    void TearDown() override {
        rig.stop_program();
        sound_server::kill();
        sound_server::start();
    }

    void write_settings(const std::string& input, const std::string& output) {
        const std::filesystem::path filler =
            rig.write_filler(make_tones(frames_in(2.0), {440.0, 660.0}, 0.2));
        std::filesystem::create_directories(ProgramRig::settings_file().parent_path());
        std::ofstream(ProgramRig::settings_file(), std::ios::trunc)
            << "[Settings]\ninput_device=" << input << "\noutput_device=" << output
            << "\nfiller_file=" << filler.string() << "\ninput_mode=device\n"
            << "audit_trail_folder=" << rig.audit_folder().string() << "\n";
    }

    WorkFolder work;
    ProgramRig rig{VELMORA_BINARY, work.path()};
};

// The desktop's usual first start: one sink where every program plays and no
// microphone. Its monitor on that sink would circulate any sound for ever.
TEST_F(DeviceChoiceEndToEnd, AFirstStartWithOnlyTheDefaultSinksMonitorStartsNoLoop) {
    for (const char* sink : {"velmora_in", "velmora_out", "velmora_bus"}) {
        unload_sink(sink);
    }
    load_null_sink("studio", "Studio");
    sound_server::set_defaults("studio", "studio.monitor");
    std::filesystem::remove(ProgramRig::settings_file());

    MonitorRecorder studio(work.path(), "studio");
    rig.watch_status_line();
    const auto started = Clock::now();
    rig.start_program();
    // Measured on in any case: what a loop does to the sink is the figure.
    const auto status = rig.wait_for_status("Ready.", started, 10s);
    EXPECT_EQ(status ? status->text : "(no such status line)",
              "Ready. Open Settings and choose an input other than \"Monitor of Studio\": it would "
              "feed \"Studio\" back into itself.");
    rig.save_screenshot("first-start-without-a-capture-device");

    // A half-second burst played into the sink: heard once, then silence.
    const long burst_start = studio.frames();
    const std::filesystem::path burst = work.path() / "burst.wav";
    write_wav16(burst, make_noise(frames_in(0.5), 2, 2112, 0.3));
    ASSERT_EQ(run_command({"paplay", "--device=studio", burst.string()}, 10s).exit_code, 0);
    std::this_thread::sleep_for(3s);
    const Audio heard = studio.stop();
    const double burst_rms = rms(heard, burst_start, burst_start + frames_in(1.0));
    const double after_rms = rms(heard, heard.frames() - frames_in(2.0), heard.frames());
    report("RMS on the sink's monitor during the burst", burst_rms, "");
    report("RMS on the sink's monitor 1 to 3 s after the burst", after_rms, "");
    EXPECT_GT(burst_rms, 0.05) << "the burst was not heard at all";
    EXPECT_LT(after_rms, 0.001) << "the burst goes round: the program plays its own output";

    rig.stop_program();
    EXPECT_NE(ProgramRig::saved_settings()["input_device"], "Monitor of Studio")
        << "the loop was saved for the next start";

    // Chosen by hand in Settings, the loop is marked and refused with a word why.
    rig.start_program();
    settings_window::open();
    const std::string entry = settings_window::pick_input_device("Monitor of Studio");
    EXPECT_TRUE(entry.ends_with("[feedback: the output's own monitor]")) << entry;
    const auto refusal = wait_for_window("Audio Stream Error", 10s);
    ASSERT_TRUE(refusal);
    rig.save_screenshot("settings-refuses-the-loop");
    focus_window(refusal->id);
    press_key("Return");
    settings_window::close();
}

// Two interfaces of one make: the one chosen is the one reopened, also when
// the server lists them the other way round after a restart.
TEST_F(DeviceChoiceEndToEnd, TwinSinksAreToldApartAndTheChosenOneReopenedAfterARestart) {
    const std::string chosen = "Monitor of Twin (twin_b.monitor)";
    write_settings(chosen, "velmora_out");
    const Audio signal = make_noise(frames_in(60.0), 2, 2113, 0.2);
    const std::filesystem::path signal_file = work.path() / "signal.wav";
    write_wav16(signal_file, signal);

    for (const auto& order : {std::array{"twin_a", "twin_b"}, std::array{"twin_b", "twin_a"}}) {
        SCOPED_TRACE(std::string("loaded ") + order[0] + " first");
        unload_sink("twin_a");
        unload_sink("twin_b");
        for (const char* twin : order) {
            load_null_sink(twin, "Twin");
        }
        // Only twin_b carries sound: its monitor on air is heard, twin_a's is silence.
        ChildProcess player({"paplay", "--device=twin_b", signal_file.string()},
                            work.path() / "paplay.log");
        rig.start_recorder();
        rig.watch_status_line();
        const auto started = Clock::now();
        rig.start_program();
        const auto status = rig.wait_for_status("Audio ready", started, 10s);
        ASSERT_TRUE(status) << rig.program_log_tail();
        EXPECT_EQ(status->text, "Audio ready \u00b7 in: " + chosen + " \u00b7 out: velmora_out");
        const long from = rig.recorded_frames();
        std::this_thread::sleep_for(2s);
        const Audio heard = rig.stop_recorder();
        const double on_air = rms(heard, from, heard.frames());
        report(std::string("RMS on air from twin_b, ") + order[0] + " loaded first", on_air, "");
        EXPECT_GT(on_air, 0.1) << "another source than twin_b's monitor is on air";
        rig.stop_program();
        EXPECT_EQ(ProgramRig::saved_settings()["input_device"], chosen);
    }
}

}  // namespace
}  // namespace velmora::e2e
