// The order in which the automatic search tries capture and render devices:
// the saved pair first, then a virtual cable's capture side before other
// capture devices and the system's default render device before other render
// devices. Also the first-run guess of a device pair. Pure rules over the
// device lists, so they are tested without a sound card.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/device_record.h"

namespace velmora {

struct DevicePair {
    std::string input;   // capture device name
    std::string output;  // render device name

    bool operator==(const DevicePair&) const = default;
};

// Capture names in the order of preference: every name that contains
// "CABLE Output" or "Cable Output" (exactly these spellings) in list order,
// repeats included, then every other name once.
std::vector<std::string> preferred_input_names(const std::vector<DeviceRecord>& inputs);

// Render names in the order of preference: the default output device's name
// when there is one, then every other non-empty name once, in list order.
std::vector<std::string> preferred_output_names(const std::vector<DeviceRecord>& outputs,
                                                const std::optional<std::string>& default_output);

// The pairs to try, each once: the saved pair first when both names are set
// (listed or not), then every preferred input with every preferred output.
std::vector<DevicePair> candidate_pairs(const std::string& saved_input,
                                        const std::string& saved_output,
                                        const std::vector<std::string>& preferred_inputs,
                                        const std::vector<std::string>& preferred_outputs);

// An input and an output may be paired unless both host APIs are known and differ.
bool hostapis_may_pair(std::optional<int> input_hostapi, std::optional<int> output_hostapi);

// The first-run guess is made only when no device name is saved and there is
// at least one capture device.
bool needs_device_guess(const std::string& saved_input, const std::string& saved_output,
                        const std::vector<DeviceRecord>& inputs);

// The first capture device whose name contains "CABLE Output" (this spelling
// only), or the empty text.
std::string guess_cable_input(const std::vector<DeviceRecord>& inputs);

// The first record called `name`, or null.
const DeviceRecord* record_named(const std::vector<DeviceRecord>& records, const std::string& name);

// Why a pair that would feed the output back into itself is not started, and
// what to choose instead.
std::string feedback_refusal_text(const DevicePair& pair);

// The status line after a start-up that found nothing to run but a pair that
// would feed back: what to choose instead of the loop, then why.
std::string feedback_status(const DevicePair& pair);

// The status line once audio runs: "Audio ready · in: <input> · out: <output>",
// with "(loopback)" for an input without a device name.
std::string audio_ready_status(const std::string& input_name, const std::string& output_name);

}  // namespace velmora
