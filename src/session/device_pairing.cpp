/*
 * Turns lists of device records into an ordered list of name pairs, and words the messages shown
 * about a pair. The two preferred-name functions each order one side, and candidate_pairs crosses
 * their results behind the saved pair. The automatic search walks that list until one pair runs,
 * so the order built here decides which devices win. The functions keep no state and work on names
 * and host API numbers, without opening a device.
 */
#include "session/device_pairing.h"

#include <algorithm>
#include <string_view>

namespace velmora {

namespace {

// Compares whole names, while the overload below looks for a fragment inside one name; the type of
// the first argument picks between them.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool contains(const std::string& text, std::string_view fragment) {
    return text.find(fragment) != std::string::npos;
}

}  // namespace

std::vector<std::string> preferred_input_names(const std::vector<DeviceRecord>& inputs) {
    std::vector<std::string> names;
    for (const DeviceRecord& record : inputs) {
        if (contains(record.name, "CABLE Output") || contains(record.name, "Cable Output")) {
            names.push_back(record.name);
        }
    }
    // The check against names does two jobs: it skips the cable names placed by the first pass and
    // drops repeats among the rest. The list X, CABLE Output, X gives CABLE Output, X.
    for (const DeviceRecord& record : inputs) {
        if (!contains(names, record.name)) {
            names.push_back(record.name);
        }
    }
    return names;
}

std::vector<std::string> preferred_output_names(const std::vector<DeviceRecord>& outputs,
                                                const std::optional<std::string>& default_output) {
    std::vector<std::string> names;
    if (default_output) {
        names.push_back(*default_output);
    }
    for (const DeviceRecord& record : outputs) {
        if (!record.name.empty() && !contains(names, record.name)) {
            names.push_back(record.name);
        }
    }
    return names;
}

std::vector<DevicePair> candidate_pairs(const std::string& saved_input,
                                        const std::string& saved_output,
                                        const std::vector<std::string>& preferred_inputs,
                                        const std::vector<std::string>& preferred_outputs) {
    std::vector<DevicePair> pairs;
    // Repeats are dropped on the whole pair, so a name may recur with another partner. With M and
    // S saved, inputs C, M and outputs S, T, the result is M-S, C-S, C-T, M-T: the second M-S is
    // skipped.
    auto add = [&pairs](DevicePair pair) {
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
            pairs.push_back(std::move(pair));
        }
    };
    if (!saved_input.empty() && !saved_output.empty()) {
        add({saved_input, saved_output});
    }
    for (const std::string& input : preferred_inputs) {
        for (const std::string& output : preferred_outputs) {
            add({input, output});
        }
    }
    return pairs;
}

bool hostapis_may_pair(std::optional<int> input_hostapi, std::optional<int> output_hostapi) {
    return !input_hostapi || !output_hostapi || *input_hostapi == *output_hostapi;
}

bool needs_device_guess(const std::string& saved_input, const std::string& saved_output,
                        const std::vector<DeviceRecord>& inputs) {
    return saved_input.empty() && saved_output.empty() && !inputs.empty();
}

std::string guess_cable_input(const std::vector<DeviceRecord>& inputs) {
    for (const DeviceRecord& record : inputs) {
        if (contains(record.name, "CABLE Output")) {
            return record.name;
        }
    }
    return {};
}

// The pointer refers into the caller's vector: it is valid until that vector is changed or
// destroyed, so a temporary list must not be passed.
const DeviceRecord* record_named(const std::vector<DeviceRecord>& records,
                                 const std::string& name) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&name](const DeviceRecord& r) { return r.name == name; });
    return found == records.end() ? nullptr : &*found;
}

std::string feedback_refusal_text(const DevicePair& pair) {
    return "\"" + pair.input + "\" captures what \"" + pair.output +
           "\" plays: together they would feed the output back into itself. Choose another "
           "input or another output.";
}

std::string feedback_status(const DevicePair& pair) {
    // The status line shows about 70 characters: what to do comes first.
    return "Ready. Open Settings and choose an input other than \"" + pair.input +
           "\": it would feed \"" + pair.output + "\" back into itself.";
}

std::string audio_ready_status(const std::string& input_name, const std::string& output_name) {
    // The separators are middle dots (U+00B7) with a blank on each side.
    return "Audio ready \u00b7 in: " +
           (input_name.empty() ? std::string("(loopback)") : input_name) +
           " \u00b7 out: " + output_name;
}

}  // namespace velmora
