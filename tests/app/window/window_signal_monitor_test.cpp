// The main window's device signal monitor on the fake audio library: the
// running stream's input is read from the engine, never opened a second time.
#include "app/window/window_fixture.h"
#include "dialogs/update_devices_event.h"

namespace velmora::testing {
namespace {

// Stands in for the settings dialog: counts the events that reach it.
class EventCounter : public wxEvtHandler {
  public:
    EventCounter() {
        Bind(EVT_UPDATE_DEVICES, [this](UpdateDevicesEvent&) { ++count; });
    }
    int count = 0;
};

class SignalMonitorWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        finish_startup();
        use_devices({
            device(0, "Cable Out", 2, 0),
            device(1, "Mic", 1, 0),
            device(2, "Speakers", 0, 2),
        });
        frame->session().saved_input_name = "Cable Out";
        frame->session().saved_output_name = "Speakers";
        frame->session().input_mode = "device";
        ASSERT_TRUE(frame->session().apply_audio_configuration());
    }

    // Lets the monitor tick until `count` more devices were opened.
    bool wait_for_probes(std::size_t count) {
        const std::size_t target = audio->probed().size() + count;
        return pump_events_until([&] { return audio->probed().size() >= target; });
    }

    bool flag(int index) {
        const auto flags = frame->session().device_signal_status.snapshot();
        return flags.count(index) != 0 && flags.at(index);
    }

    EventCounter dialog;
};

TEST_F(SignalMonitorWindowTest, TheRunningInputIsReadFromTheEngineAndNeverOpened) {
    audio->set_peak(1, 0.3);
    const auto stream = audio->last_stream();
    std::vector<float> loud(2 * 1024, 0.5f);
    std::vector<float> out;
    ASSERT_TRUE(stream->pump(loud, out));

    frame->start_signal_monitor(&dialog);
    ASSERT_TRUE(wait_for_probes(2));
    ASSERT_TRUE(pump_events_until([&] { return flag(0) && flag(1); }));
    const std::vector<int> probed = audio->probed();
    EXPECT_EQ(std::count(probed.begin(), probed.end(), 0), 0);
    EXPECT_GT(dialog.count, 0);

    // Silence on the live input clears its flag at its next turn.
    std::vector<float> quiet(2 * 1024, 0.0f);
    ASSERT_TRUE(stream->pump(quiet, out));
    ASSERT_TRUE(pump_events_until([&] { return !flag(0); }));

    // Once the stream is gone the device is opened like any other.
    frame->session().stop_stream();
    ASSERT_TRUE(pump_events_until([&] {
        const auto probed = audio->probed();
        return std::count(probed.begin(), probed.end(), 0) > 0;
    }));
    frame->stop_signal_monitor();
}

TEST_F(SignalMonitorWindowTest, AfterTheStopNoEventReachesTheDialog) {
    frame->start_signal_monitor(&dialog);
    ASSERT_TRUE(pump_events_until([&] { return dialog.count > 0; }));
    frame->stop_signal_monitor();
    EXPECT_FALSE(frame->session().signal_monitor->running()) << "the stop waited for the thread";
    settle();  // whatever was queued before the stop
    const int seen = dialog.count;
    pump_events_for(600ms);
    EXPECT_EQ(dialog.count, seen);
}

}  // namespace
}  // namespace velmora::testing
