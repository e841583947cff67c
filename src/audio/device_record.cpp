/*
 * Sorts the library's devices into input and output lists with name-to-index maps, and resolves
 * names against such lists. A scan must succeed before both maps can be used, since they are
 * filled last, from the finished lists. The name lookups only read the records they are given.
 */
#include "audio/device_record.h"

namespace velmora {
namespace {

std::vector<DeviceRecord> with_channels(const std::vector<DeviceRecord>& all,
                                        int DeviceRecord::*channels) {
    std::vector<DeviceRecord> found;
    for (const DeviceRecord& record : all) {
        // A device with channels in both directions passes both calls and so lands in both lists.
        if (record.*channels > 0) {
            found.push_back(record);
        }
    }
    return found;
}

DeviceNameMap name_map(const std::vector<DeviceRecord>& records) {
    DeviceNameMap map;
    for (const DeviceRecord& record : records) {
        // Assignment overwrites: one name at index 2 and again at 5 maps to 5, while
        // first_hostapi_of answers for the record at 2.
        map[record.name] = record.index;
    }
    return map;
}

}  // namespace

void scan_device_list(const std::vector<DeviceRecord>& library_devices, DeviceLists& lists) {
    lists.input_devices.clear();
    lists.output_devices.clear();
    if (library_devices.empty()) {
        throw DeviceScanError("No audio devices were found by the sound library.");
    }
    lists.full_input_devices = with_channels(library_devices, &DeviceRecord::max_input_channels);
    lists.full_output_devices = with_channels(library_devices, &DeviceRecord::max_output_channels);
    if (lists.full_input_devices.empty() || lists.full_output_devices.empty()) {
        throw DeviceScanError("No usable input or output audio devices could be found.");
    }
    lists.input_devices = name_map(lists.full_input_devices);
    lists.output_devices = name_map(lists.full_output_devices);
}

std::optional<int> first_hostapi_of(const std::vector<DeviceRecord>& records,
                                    const std::string& name) {
    for (const DeviceRecord& record : records) {
        if (record.name == name) {
            return record.hostapi;
        }
    }
    return std::nullopt;
}

std::string tagged_device_name(const std::string& description, const std::string& server_name) {
    return description + " (" + server_name + ")";
}

// Each weaker kind of match gets its own pass over all records, so an exact name late in the list
// still beats a tagged or plain description near its start.
std::optional<std::string> listed_name_for(const std::vector<DeviceRecord>& records,
                                           const std::string& saved) {
    // An empty name would otherwise match a record whose name is empty.
    if (saved.empty()) {
        return std::nullopt;
    }
    for (const DeviceRecord& record : records) {
        if (record.name == saved) {
            return record.name;
        }
    }
    for (const DeviceRecord& record : records) {
        if (!record.server_name.empty() &&
            tagged_device_name(record.description, record.server_name) == saved) {
            return record.name;
        }
    }
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (!record->server_name.empty() && record->description == saved) {
            return record->name;
        }
    }
    return std::nullopt;
}

bool feeds_back(const DeviceRecord& input, const DeviceRecord& output) {
    // Devices without a sound server leave both fields empty; without the first test any two of
    // them would count as a loop.
    return !input.monitor_of.empty() && input.monitor_of == output.server_name;
}

std::optional<int> device_index_of(const DeviceNameMap& map, const std::string& name) {
    const auto found = map.find(name);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace velmora
