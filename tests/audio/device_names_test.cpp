// The names the device list gives the sound server's devices, what a saved
// name finds again, and which pair would feed the output back into itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/server_device_list.h"

namespace velmora {
namespace {

using Names = std::vector<std::string>;

// Builds a source as the server would report it, with its listed name still blank. Passing
// `monitor_of` makes it a monitor, and the text must equal the `server_name` of the sink it
// listens to, as "studio.monitor" does with "studio".
ServerDevice source(std::string server_name, std::string description, std::string monitor_of = {}) {
    // Worked out before the return because the initialisers run in order: by the time
    // `.is_monitor` is set, `monitor_of` has been moved from and its content can no longer be
    // relied on.
    const bool is_monitor = !monitor_of.empty();
    return {.server_name = std::move(server_name),
            .description = std::move(description),
            .monitor_of = std::move(monitor_of),
            .name = {},
            .channels = 2,
            .sample_rate = 48000,
            .is_source = true,
            .is_monitor = is_monitor};
}

ServerDevice sink(std::string server_name, std::string description) {
    return {.server_name = std::move(server_name),
            .description = std::move(description),
            .monitor_of = {},
            .name = {},
            .channels = 2,
            .sample_rate = 48000,
            .is_source = false,
            .is_monitor = false};
}

// The helpers leave `name` blank, so whatever comes back was filled in by `order_server_devices`.
// The result keeps that function's order, sources before sinks, and the comparisons in the tests
// check the order along with the names.
Names listed_names(const std::vector<ServerDevice>& sources,
                   const std::vector<ServerDevice>& sinks) {
    Names names;
    for (const ServerDevice& device : order_server_devices(sources, sinks)) {
        names.push_back(device.name);
    }
    return names;
}

// Twins are sought among sources and among sinks separately: "Built-in Audio" once on each side
// stays plain, while two "USB Audio" sinks both get their server name in brackets, not just the
// second one. The tag depends on what is listed now, so it goes away when the other twin does.
TEST(ListedDeviceNames, TwinsAreToldApartByTheServerNameAndOthersKeepTheirDescription) {
    const struct {
        const char* what;
        std::vector<ServerDevice> sources;
        std::vector<ServerDevice> sinks;
        Names names;
    } cases[] = {
        {"descriptions of their own",
         {source("mic", "Mic"), source("studio.monitor", "Monitor of Studio", "studio")},
         {sink("studio", "Studio")},
         {"Mic", "Monitor of Studio", "Studio"}},
        {"two identical interfaces, their monitors too",
         {source("usb-A.in", "USB Audio"), source("usb-B.in", "USB Audio"),
          source("usb-A.monitor", "Monitor of USB Audio", "usb-A"),
          source("usb-B.monitor", "Monitor of USB Audio", "usb-B")},
         {sink("usb-A", "USB Audio"), sink("usb-B", "USB Audio"), sink("air", "Air")},
         {"USB Audio (usb-A.in)", "USB Audio (usb-B.in)", "Monitor of USB Audio (usb-A.monitor)",
          "Monitor of USB Audio (usb-B.monitor)", "USB Audio (usb-A)", "USB Audio (usb-B)", "Air"}},
        {"an input and an output of one card may share a description",
         {source("card.in", "Built-in Audio")},
         {sink("card.out", "Built-in Audio")},
         {"Built-in Audio", "Built-in Audio"}},
        {"a twin left alone is listed plainly again",
         {source("usb-B.in", "USB Audio")},
         {sink("usb-B", "USB Audio")},
         {"USB Audio", "USB Audio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listed_names(c.sources, c.sinks), c.names);
    }
}

// The entries swap places with the server's order, but each tag stays with its device. A running
// number in place of the server name would pass to the other twin here, and a saved name would
// then open the wrong one.
TEST(ListedDeviceNames, DoNotDependOnTheOrderTheServerListsTwinsIn) {
    const ServerDevice a = sink("usb-A", "USB Audio");
    const ServerDevice b = sink("usb-B", "USB Audio");
    EXPECT_EQ(listed_names({}, {a, b}), (Names{"USB Audio (usb-A)", "USB Audio (usb-B)"}));
    EXPECT_EQ(listed_names({}, {b, a}), (Names{"USB Audio (usb-B)", "USB Audio (usb-A)"}));
}

// Each record's index is its position in the ordered list. The names are already settled at that
// point, so twins must be passed in one call to be told apart.
std::vector<DeviceRecord> records(const std::vector<ServerDevice>& sinks) {
    std::vector<DeviceRecord> listed;
    const std::vector<ServerDevice> ordered = order_server_devices({}, sinks);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        listed.push_back(server_device_record(ordered[i], static_cast<int>(i)));
    }
    return listed;
}

TEST(ListedDeviceNames, ASavedNameFindsTheSameDeviceAgain) {
    // "Air" sits between the twins so that the last "USB Audio" is usb-B by list order, which is
    // what the untagged saved name has to find.
    const auto twins =
        records({sink("usb-A", "USB Audio"), sink("air", "Air"), sink("usb-B", "USB Audio")});
    // Alone, usb-B is listed as plain "USB Audio", so the saved "USB Audio (usb-B)" equals no
    // listed name and can only be found through its server name.
    const auto only_b = records({sink("usb-B", "USB Audio")});
    DeviceRecord hardware;  // a device of the sound library, no server behind it
    hardware.name = "USB Audio";
    const struct {
        const char* what;
        std::vector<DeviceRecord> listed;
        std::string saved;
        std::optional<std::string> found;
    } cases[] = {
        {"a listed name", twins, "USB Audio (usb-A)", "USB Audio (usb-A)"},
        {"a plain description", twins, "Air", "Air"},
        {"a description saved before twins were told apart opens what it opened then: the last",
         twins, "USB Audio", "USB Audio (usb-B)"},
        {"a twin whose brother is gone", only_b, "USB Audio (usb-B)", "USB Audio"},
        {"never the brother of a twin that is gone", only_b, "USB Audio (usb-A)", std::nullopt},
        {"an unknown name", twins, "Studio", std::nullopt},
        {"no name", twins, "", std::nullopt},
        {"a library device by its exact name only", {hardware}, "USB Audio", "USB Audio"},
        {"a library device has no twin-tagged name", {hardware}, "USB Audio ()", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is the name listed now, which may differ from the saved one; `nullopt` means
        // that no device fits.
        EXPECT_EQ(listed_name_for(c.listed, c.saved), c.found);
    }
}

// The pair is matched by server identity, so a monitor of some other sink is accepted as input
// even though it is a monitor.
TEST(FeedbackPairs, OnlyASinksOwnMonitorFeedsItBack) {
    const std::vector<ServerDevice> ordered = order_server_devices(
        {source("mic", "Mic"), source("studio.monitor", "Monitor of Studio", "studio"),
         source("air.monitor", "Monitor of Air", "air")},
        {sink("studio", "Studio"), sink("air", "Air")});
    std::vector<DeviceRecord> listed;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        listed.push_back(server_device_record(ordered[i], static_cast<int>(i)));
    }
    // Sources come first in the order given, then sinks, so 0 to 2 are inputs and 3 and 4 outputs.
    // These references point into `listed`, which must not grow from here on.
    const DeviceRecord& mic = listed[0];
    const DeviceRecord& studio_monitor = listed[1];
    const DeviceRecord& air_monitor = listed[2];
    const DeviceRecord& studio = listed[3];
    const DeviceRecord& air = listed[4];
    // With both server names blank, a bare comparison would find them equal and report a loop.
    DeviceRecord library_in;  // records without a server name never match
    DeviceRecord library_out;
    const struct {
        const char* what;
        const DeviceRecord& input;
        const DeviceRecord& output;
        bool loops;
    } cases[] = {
        {"a sink's own monitor", studio_monitor, studio, true},
        {"the other sink's monitor", air_monitor, studio, false},
        {"a real input", mic, studio, false},
        {"the other pair", air_monitor, air, true},
        {"library devices", library_in, library_out, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(feeds_back(c.input, c.output), c.loops);
    }
}

}  // namespace
}  // namespace velmora
