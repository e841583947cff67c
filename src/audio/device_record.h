// One audio device as the main window lists it, and the device scan's rules:
// the input and output lists and the name-to-index maps.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

struct DeviceRecord {
    std::string name;  // not unique: several host APIs may report one name
    int index = 0;     // position in the audio library's list: opens a stream on it
    int hostapi = 0;
    std::string hostapi_name;
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_low_input_latency = 0.0;
    double default_low_output_latency = 0.0;
    double default_high_input_latency = 0.0;
    double default_high_output_latency = 0.0;
    double default_samplerate = 0.0;
    // Set by the sound-server backend only: the server's own name and
    // description of the device, and for a monitor the server name of the
    // sink whose output it captures.
    std::string server_name;
    std::string description;
    std::string monitor_of;
};

using DeviceNameMap = std::map<std::string, int>;

// What the device scan stores in the main window.
struct DeviceLists {
    std::vector<DeviceRecord> full_input_devices;
    std::vector<DeviceRecord> full_output_devices;
    DeviceNameMap input_devices;  // the last-listed device of a name wins (several host APIs)
    DeviceNameMap output_devices;
};

// A scan failure; what() is the text after "Details: " in the device error box.
struct DeviceScanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fills `lists` from the library's device list (records in library order,
// `index` set). Throws DeviceScanError for an empty list ("No audio devices
// were found by the sound library.") or when either list is empty ("No usable
// input or output audio devices could be found."). On a failure the maps are
// emptied and the lists keep what was stored before the failing step.
void scan_device_list(const std::vector<DeviceRecord>& library_devices, DeviceLists& lists);

// The host API of the first record called `name`, or none.
std::optional<int> first_hostapi_of(const std::vector<DeviceRecord>& records,
                                    const std::string& name);

// "<description> (<server name>)": the name of a device whose description a
// twin shares.
std::string tagged_device_name(const std::string& description, const std::string& server_name);

// The listed name that a saved name stands for: the record of that name; else
// the record whose twin-tagged name it is (its twin is gone, so it is listed
// by its plain description now); else, for a plain description saved before
// twins were told apart, the last record with that description, the one that
// was opened then. None when no record matches.
std::optional<std::string> listed_name_for(const std::vector<DeviceRecord>& records,
                                           const std::string& saved);

// Whether `input` captures what `output` plays (the sink's own monitor): run
// together they would feed the output back into itself.
bool feeds_back(const DeviceRecord& input, const DeviceRecord& output);

// The index of `name` in a map, or none.
std::optional<int> device_index_of(const DeviceNameMap& map, const std::string& name);

}  // namespace velmora
