// The settings dialog's rules as tables: size, device lists, channel summary, labels.
#include <gtest/gtest.h>

#include "dialogs/settings_rules.h"

namespace velmora {
namespace {

// The expected sizes fit a width of 95% of the client area kept between 640 and 720, and a height
// of 90% with a floor of 480. For 1280 x 680 that is 1216, capped to 720, and 612. For 600 x 400
// both shares, 570 and 360, fall below the floors.
TEST(SettingsDialogSize, FollowsTheDisplaysClientArea) {
    const struct {
        int client_w, client_h;
        DialogSize size;
    } cases[] = {
        {1920, 1040, {720, 936}}, {1280, 680, {720, 612}},
        {800, 500, {720, 480}},   {690, 535, {655, 481}},  // 655.5 and 481.5 truncated
        {600, 400, {640, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_dialog_size(DialogSize{c.client_w, c.client_h}), c.size)
            << c.client_w << " x " << c.client_h;
    }
    // Without a display there is nothing to take a share of, so a fixed size stands in.
    EXPECT_EQ(settings_dialog_size(std::nullopt), (DialogSize{720, 700}))
        << "the display could not be asked";
}

// The tag is for the eye only: the name has to come back out of the label, because saved devices
// are matched by name.
TEST(SettingsLabels, InputLabelsAreTaggedAndCutBackToTheName) {
    EXPECT_EQ(tagged_input_label("Line", true), "Line [SIGNAL]");
    EXPECT_EQ(tagged_input_label("Line", false), "Line [no signal]");
    const struct {
        const char* label;
        const char* name;
    } cuts[] = {{"Line [SIGNAL]", "Line"},
                {"Line 2 [no signal]", "Line 2"},
                {"Mic [Front] [SIGNAL]", "Mic"},  // a name holding " [" is cut there
                {"Plain", "Plain"},
                {"", ""}};
    // The cut falls at the first " [", not the last, so "Mic [Front] [SIGNAL]" loses both
    // brackets. Labels without " [", the empty one included, come back unchanged.
    for (const auto& c : cuts) {
        EXPECT_EQ(cut_input_name(c.label), c.name) << c.label;
    }
}

// Only a count of 1 reads as mono here; 6 channels still get the word "Stereo" beside their real
// number. Loopback adds a suffix and leaves the rest of the text alone.
TEST(SettingsLabels, ChannelSummaryAndFolder) {
    const struct {
        int channels;
        bool loopback;
        const char* text;
    } cases[] = {{1, false, "1 (Mono)"},
                 {2, false, "2 (Stereo)"},
                 {6, false, "6 (Stereo)"},
                 {1, true, "1 (Mono) \u00b7 loopback"},
                 {2, true, "2 (Stereo) \u00b7 loopback"}};
    for (const auto& c : cases) {
        EXPECT_EQ(channel_summary_text(c.channels, c.loopback), c.text);
    }
    EXPECT_EQ(audit_folder_label_text(""), "(not set)");
    EXPECT_EQ(audit_folder_label_text("/srv/audit"), "/srv/audit");
}

// Fills in only the fields the menus and channel counts are tested on. Direction is told by the
// channel counts: 0 inputs makes an output device, 0 outputs an input device. Tests that need the
// monitor or server names set them afterwards.
DeviceRecord dev(int index, const char* name, int in, int out, int hostapi) {
    DeviceRecord r;
    r.index = index;
    r.name = name;
    r.max_input_channels = in;
    r.max_output_channels = out;
    r.hostapi = hostapi;
    return r;
}

TEST(SettingsChannels, CountsFromTheFullDeviceRecords) {
    // The table below points at these records, so they have to outlive it.
    const DeviceRecord in2 = dev(0, "In", 2, 0, 0), in6 = dev(1, "In6", 6, 0, 0);
    const DeviceRecord out8 = dev(2, "Out", 0, 8, 0), mono = dev(3, "Mono", 0, 1, 0),
                       out6 = dev(4, "Out6", 0, 6, 0);
    const struct {
        bool loopback;
        const DeviceRecord* input;
        const DeviceRecord* output;
        std::optional<int> channels;
    } cases[] = {
        {false, &in2, &out8, 2},
        {false, &in6, &out8, 6},
        {true, nullptr, &out6, 2},
        {true, nullptr, &mono, 1},
        {false, nullptr, &out8, std::nullopt},
        {false, &in2, nullptr, std::nullopt},
        {true, &in2, nullptr, std::nullopt},
    };
    // Without loopback the count is the input's own, so 6 stays 6, but a missing device on either
    // side gives no count. With loopback it comes from the output, limited to 2: 6 becomes 2 and 1
    // stays 1. An input record does not stand in for a missing output.
    for (const auto& c : cases) {
        EXPECT_EQ(summary_channels(c.loopback, c.input, c.output), c.channels);
    }
}

TEST(SettingsHelp, EachModeHasItsTextAndUnknownModesGetTheDevices) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and the rest of the wording stays free to change.
    EXPECT_EQ(mode_help_text("application").rfind("Captures audio from the selected", 0), 0u);
    EXPECT_EQ(mode_help_text("all_pc").rfind("Captures all PC audio except Velmora", 0), 0u);
    EXPECT_EQ(mode_help_text("device").rfind("To prevent echo", 0), 0u);
    EXPECT_EQ(mode_help_text("bogus"), mode_help_text("device"));
    // The blank line before step 1 is part of the expected text, as is the typographic apostrophe.
    EXPECT_NE(mode_help_text("device").find("\n\n1. Set the source app\u2019s output"),
              std::string::npos);
}

// A null sink and its monitor stand where a Windows cable driver stood.
TEST(SettingsHelp, TheDeviceStepsNameWhatALinuxDesktopHas) {
    const std::string device = mode_help_text("device");
    EXPECT_NE(device.find("(e.g. a null sink named Cable)"), std::string::npos);
    EXPECT_NE(device.find("(e.g. Monitor of Cable)"), std::string::npos);
    EXPECT_NE(device.find("(e.g. both PulseAudio or PipeWire)"), std::string::npos);
    // The search is case-sensitive, which is why "CABLE" can be banned here while the device text
    // must contain "Cable".
    for (const char* mode : {"device", "application", "all_pc"}) {
        for (const char* windows_word : {"Windows", "WASAPI", "CABLE", "20348"}) {
            EXPECT_EQ(mode_help_text(mode).find(windows_word), std::string::npos)
                << mode << ": " << windows_word;
        }
    }
}

// Two host APIs, and names that begin with one another.
const std::vector<DeviceRecord> INPUTS{dev(0, "Line", 2, 0, 1), dev(1, "Line 2", 2, 0, 1),
                                       dev(2, "X", 2, 0, 1), dev(3, "Cable", 2, 0, 2)};
// Speakers shares host API 1 with the first three inputs; Y and Encoder share host API 2 with
// Cable. Indices do not repeat across the two lists.
const std::vector<DeviceRecord> OUTPUTS{dev(4, "Speakers", 0, 2, 1), dev(5, "Y", 0, 2, 2),
                                        dev(6, "Encoder", 0, 2, 2)};

TEST(SettingsDeviceMenus, SignalFirstTaggedAndTheSavedNameSelectedExactly) {
    const DeviceMenus menus =
        build_device_menus(true, "Line", "Speakers", INPUTS, OUTPUTS, {{1, true}, {0, false}});
    EXPECT_EQ(menus.input_labels,
              (std::vector<std::string>{"Line 2 [SIGNAL]", "Line [no signal]", "X [no signal]"}));
    // The selection is a row in the sorted list, not a device index: Line has index 0 but sits in
    // row 1, behind the input with signal.
    EXPECT_EQ(menus.input_selection, 1u) << "Line, not Line 2";
    EXPECT_EQ(menus.output_labels, (std::vector<std::string>{"Speakers"}));
    EXPECT_EQ(menus.output_selection, 0u);
}

// Each list is filtered by the device saved on the opposite side, never by its own. In the first
// row X (API 1) leaves only Speakers and Y (API 2) leaves only Cable, so neither saved name is
// still in its list. An empty or unknown name filters nothing.
TEST(SettingsDeviceMenus, HostApiPairingFollowsTheSavedDeviceOnTheOtherSide) {
    const struct {
        const char* what;
        bool device_mode;
        const char* input;
        const char* output;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::optional<std::size_t> input_selection;
        std::optional<std::size_t> output_selection;
    } cases[] = {
        {"a mismatched pair selects nothing",
         true,
         "X",
         "Y",
         {"Cable [no signal]"},
         {"Speakers"},
         std::nullopt,
         std::nullopt},
        {"nothing saved lists everything",
         true,
         "",
         "",
         {"Line [no signal]", "Line 2 [no signal]", "X [no signal]", "Cable [no signal]"},
         {"Speakers", "Y", "Encoder"},
         std::nullopt,
         std::nullopt},
        {"a saved output alone limits the inputs",
         true,
         "",
         "Encoder",
         {"Cable [no signal]"},
         {"Speakers", "Y", "Encoder"},
         std::nullopt,
         2u},
        {"loopback modes filter nothing",
         false,
         "X",
         "Y",
         {"Line [no signal]", "Line 2 [no signal]", "X [no signal]", "Cable [no signal]"},
         {"Speakers", "Y", "Encoder"},
         2u,
         1u},
        {"a vanished saved device is not selected",
         true,
         "Gone",
         "Gone",
         {"Line [no signal]", "Line 2 [no signal]", "X [no signal]", "Cable [no signal]"},
         {"Speakers", "Y", "Encoder"},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With an empty signal map the inputs are all tagged as having no signal, so they keep the
        // order they were given in.
        const DeviceMenus menus =
            build_device_menus(c.device_mode, c.input, c.output, INPUTS, OUTPUTS, {});
        EXPECT_EQ(menus.input_labels, c.inputs);
        EXPECT_EQ(menus.output_labels, c.outputs);
        EXPECT_EQ(menus.input_selection, c.input_selection);
        EXPECT_EQ(menus.output_selection, c.output_selection);
    }
}

// A monitor belongs to an output when its monitor_of equals that output's server_name. The display
// names differ from the server names in case, so matching on the wrong field would show up here.
TEST(SettingsDeviceMenus, TheSavedOutputsOwnMonitorIsMarkedAndStaysSelectable) {
    DeviceRecord studio_monitor = dev(0, "Monitor of Studio", 2, 0, 0);
    studio_monitor.monitor_of = "studio";
    DeviceRecord air_monitor = dev(1, "Monitor of Air", 2, 0, 0);
    air_monitor.monitor_of = "air";
    DeviceRecord studio = dev(2, "Studio", 0, 2, 0);
    studio.server_name = "studio";
    DeviceRecord air = dev(3, "Air", 0, 2, 0);
    air.server_name = "air";
    const std::string mark(FEEDBACK_TAG);
    // Only the saved output's monitor gets the mark, and with no output saved there is none.
    const struct {
        const char* output;
        std::vector<std::string> inputs;
    } cases[] = {
        {"Studio", {"Monitor of Studio [no signal]" + mark, "Monitor of Air [no signal]"}},
        {"Air", {"Monitor of Studio [no signal]", "Monitor of Air [no signal]" + mark}},
        {"", {"Monitor of Studio [no signal]", "Monitor of Air [no signal]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        // The saved input is the same in each row, so its selection has to stay at row 0 whether
        // or not its label carries the mark.
        const DeviceMenus menus = build_device_menus(
            true, "Monitor of Studio", c.output, {studio_monitor, air_monitor}, {studio, air}, {});
        EXPECT_EQ(menus.input_labels, c.inputs);
        EXPECT_EQ(menus.input_selection, 0u) << "the mark is cut off like the signal tag";
    }
}

TEST(SettingsDeviceMenus, NoDevicesGiveEmptyLists) {
    const DeviceMenus menus = build_device_menus(true, "Line", "Speakers", {}, {}, {});
    EXPECT_TRUE(menus.input_labels.empty());
    EXPECT_TRUE(menus.output_labels.empty());
    // These check that the optional is empty; a selection of row 0 would count as set and fail.
    EXPECT_FALSE(menus.input_selection);
    EXPECT_FALSE(menus.output_selection);
}

}  // namespace
}  // namespace velmora
