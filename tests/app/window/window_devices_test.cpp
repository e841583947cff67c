// The device scan and the host-API lookup.
#include "app/window/window_fixture.h"

namespace velmora::testing {
namespace {

// The two devices named "Mic" differ in index and host API, so each lookup shows which of them it
// picked.
TEST_F(WindowTest, ScanListsDevicesByKindAndMapsNamesToTheLastListed) {
    finish_startup();
    // The numbers after the name are input channels, output channels and host API. "Headset" has
    // both directions and so belongs in both lists, while "Silent" has neither.
    use_devices({
        device(0, "Mic", 2, 0, 0),
        device(1, "Silent", 0, 0, 0),
        device(2, "Headset", 1, 2, 0),
        device(3, "Mic", 4, 0, 1),
        device(4, "Speakers", 0, 8, 1),
    });
    // The lists keep duplicate names: inputs are indices 0, 2 and 3, outputs 2 and 4. Only the
    // maps, keyed by name, fold the two "Mic" entries into one.
    ASSERT_EQ(frame->session().full_input_devices.size(), 3u);
    ASSERT_EQ(frame->session().full_output_devices.size(), 2u);
    EXPECT_EQ(frame->session().full_input_devices[1].index, 2);  // the silent device keeps no slot
    EXPECT_EQ(frame->session().full_output_devices[0].name, "Headset");
    EXPECT_EQ(frame->session().input_devices, (DeviceNameMap{{"Mic", 3}, {"Headset", 2}}));
    EXPECT_EQ(frame->session().output_devices, (DeviceNameMap{{"Headset", 2}, {"Speakers", 4}}));

    // The host API lookup takes the first device of a name, the maps the last.
    EXPECT_EQ(frame->session()._device_hostapi("Mic"), 0);
    EXPECT_EQ(frame->session()._device_hostapi("Speakers", "output"), 1);
    // The direction is matched without regard to case.
    EXPECT_EQ(frame->session()._device_hostapi("Speakers", "Output"), 1);
    // "Speakers" has no input channels, so asking for it as an input gives the same empty answer
    // as an unknown name.
    EXPECT_EQ(frame->session()._device_hostapi("Speakers", "input"), std::nullopt);
    EXPECT_EQ(frame->session()._device_hostapi("Nobody"), std::nullopt);
    EXPECT_EQ(status(), "Ready. Open Settings to choose audio devices.");
    // An error box would arrive as a deferred call, so the check for none means something only
    // after settle().
    settle();
    EXPECT_TRUE(boxes.empty());
}

struct ScanFailure {
    const char* name;
    std::vector<DeviceRecord> devices;
    bool list_fails;
    const char* details;
    // Size of the full input list after this case, which depends on the cases run before it.
    std::size_t inputs_kept;
};

TEST_F(WindowTest, AFailedScanEmptiesTheMapsAndExplainsItself) {
    finish_startup();
    // The order matters because all cases share one window. The first scan stores two inputs
    // before it fails; the next two fail earlier and leave those two in place. The last case
    // offers one input device, so a count of 1 there would mean the list had been replaced.
    const ScanFailure cases[] = {
        {"capture devices only",
         {device(0, "Mic", 2, 0), device(1, "Line", 1, 0)},
         false,
         "No usable input or output audio devices could be found.",
         2},
        {"no device at all", {}, false, "No audio devices were found by the sound library.", 2},
        {"library failure", {device(0, "Mic", 2, 2)}, true, "Fake library failure", 2},
    };
    for (const ScanFailure& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        mark_log();
        // use_devices() scans at once, so the fake must be told to fail before that call.
        audio->list_fails = c.list_fails;
        use_devices(c.devices);
        EXPECT_EQ(status(), "No audio devices found yet.");
        EXPECT_TRUE(frame->session().input_devices.empty());
        EXPECT_TRUE(frame->session().output_devices.empty());
        // The lists keep what the scan stored before it failed (or before it ran).
        EXPECT_EQ(frame->session().full_input_devices.size(), c.inputs_kept);
        EXPECT_EQ(count_new("Device enumeration failed"), 1u);
        EXPECT_TRUE(boxes.empty()) << "the box is a deferred call";
        settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Audio Device Error");
        EXPECT_EQ(boxes[0].style, wxOK | wxICON_ERROR);
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with this passage.
        EXPECT_EQ(boxes[0].text.rfind("Velmora could not find any usable audio devices on your "
                                      "system.\n\nCommon Solutions:\n1. ",
                                      0),
                  0u);
        const std::string tail = std::string("\nDetails: ") + c.details;
        EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - tail.size()), tail);
    }
}

TEST_F(WindowTest, ASilencedScanFailureShowsNoBox) {
    finish_startup();
    // The flag holds back only the box; the status line still reports the failed scan.
    frame->session()._silent_audio_errors = true;
    use_devices({});
    settle();
    EXPECT_EQ(status(), "No audio devices found yet.");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, StartUpWithoutDevicesShowsTheDeviceBoxAfterTheSequence) {
    // finish_startup() is not used here because it clears the recorded boxes, and this box is what
    // the test waits for.
    ASSERT_TRUE(pump_events_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].title, "Audio Device Error");
    EXPECT_EQ(status(), "Ready. Open Settings to choose audio devices.");
    EXPECT_FALSE(frame->session()._silent_audio_errors);
}

TEST_F(WindowTest, StartUpFindsAWorkingPairAndLoadsTheDefaultFiller) {
    // The devices are set before any events are pumped, so the start-up sequence finds them. "Mic"
    // has no channels in either direction and cannot be part of a pair.
    audio->devices = {device(0, "Mic", 0, 0), device(1, "pulse", 2, 2), device(2, "default", 2, 2)};
    audio->default_output = 2;
    finish_startup();
    EXPECT_EQ(status(), "Audio ready \u00b7 in: pulse \u00b7 out: default");
    ASSERT_NE(frame->session().stream, nullptr);
    EXPECT_TRUE(frame->session().stream->is_active());
    EXPECT_EQ(frame->session().stream_channels, 2);
    // The default filler lies beside the test executable only when the
    // resources were copied there; the jingle is 7 seconds long.
    if (frame->session().FILLER_AUDIO_FILE_PATH) {
        EXPECT_NEAR(frame->session().DELAY_SECONDS, 7.0, 0.1);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(frame->session()._silent_audio_errors);
}

}  // namespace
}  // namespace velmora::testing
