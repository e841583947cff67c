// The settings dialog's rules with numbers and names in them, as pure
// functions: its size, the device lists with their signal tags and host-API
// pairing, the channel summary and the labels. The dialog only wires them to
// its controls.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/device_record.h"
#include "dialogs/dialog_sizing.h"

namespace velmora {

// The user may shrink the dialog down to this.
inline constexpr DialogSize SETTINGS_MIN_SIZE{640, 440};

// The opening size from the display's client area: 640 to 720 wide (95 % of
// the width), 90 % of the height but at least 480 high; 720 x 700 when the
// display could not be asked (no client area).
DialogSize settings_dialog_size(std::optional<DialogSize> client_area);

// The device name in an input label: the text before the first " [".
std::string cut_input_name(std::string_view label);
// "<name> [SIGNAL]" or "<name> [no signal]", followed by FEEDBACK_TAG for
// the selected output's own monitor.
std::string tagged_input_label(const std::string& name, bool has_signal, bool feeds_back = false);
inline constexpr std::string_view FEEDBACK_TAG = " [feedback: the output's own monitor]";

// What the two device lists show and select.
struct DeviceMenus {
    std::vector<std::string> input_labels;
    std::vector<std::string> output_labels;
    std::optional<std::size_t> input_selection;
    std::optional<std::size_t> output_selection;
};

// Both lists from the saved names: in device mode each list holds only the
// devices of the host API of the saved device on the other side; inputs with
// signal come first (stable), each tagged, the saved output's own monitor
// marked; the saved names are selected when listed. `signal` maps device index to its last check.
DeviceMenus build_device_menus(bool device_mode, const std::string& saved_input,
                               const std::string& saved_output,
                               const std::vector<DeviceRecord>& inputs,
                               const std::vector<DeviceRecord>& outputs,
                               const std::map<int, bool>& signal);

// The first record called `name`, or null.
const DeviceRecord* find_device(const std::vector<DeviceRecord>& records, std::string_view name);

// The channels a stream on these devices carries: the loopback output stream
// at most two, the device stream the smaller of input and output. None when a
// needed device is missing.
std::optional<int> summary_channels(bool loopback, const DeviceRecord* input,
                                    const DeviceRecord* output);
// "2 (Stereo)", "1 (Mono) · loopback"; 6 channels read "6 (Stereo)".
std::string channel_summary_text(int channels, bool loopback);
// Shown when there is nothing to summarise.
inline constexpr std::string_view NO_CHANNEL_SUMMARY = "\u2014";

// The Audit Trail folder, or "(not set)".
std::string audit_folder_label_text(const std::string& folder);

// The help text of an input mode; any unknown mode gets the device text.
std::string mode_help_text(std::string_view mode);

}  // namespace velmora
