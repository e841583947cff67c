/*
 * Works out what the settings dialog shows, as values computed from the arguments alone: no
 * control is touched and no state is kept between calls. The dialog passes in the saved names, the
 * device records and the signal flags, and copies the resulting labels and selections into its
 * lists. An input label makes a round trip: the tag added to a name here is cut off again when the
 * dialog reads the user's pick, so tagging and cutting must agree on the format.
 */
#include "dialogs/settings_rules.h"

#include <algorithm>

#include "session/input_modes.h"

namespace velmora {

// The lower bounds are applied last and so win over the display: a client area of 600 x 500 gives
// 570 and 450, raised to 640 x 480. Height has no upper bound beyond its 90 %.
DialogSize settings_dialog_size(std::optional<DialogSize> client_area) {
    if (!client_area || client_area->width <= 0 || client_area->height <= 0) {
        return {720, 700};
    }
    // Truncated, not rounded: 655.5 is 655.
    const int height = std::max(480, static_cast<int>(0.9 * client_area->height));
    const int width = std::max(640, std::min(720, static_cast<int>(0.95 * client_area->width)));
    return {width, height};
}

// Both the signal tag and the feedback tag start with " [", so one cut at the first removes both:
// "Mic [no signal]" gives "Mic". A label without a tag comes back whole.
std::string cut_input_name(std::string_view label) {
    const std::size_t tag = label.find(" [");
    return std::string(tag == std::string_view::npos ? label : label.substr(0, tag));
}

std::string tagged_input_label(const std::string& name, bool has_signal, bool feeds_back) {
    return name + (has_signal ? " [SIGNAL]" : " [no signal]") +
           (feeds_back ? std::string(FEEDBACK_TAG) : std::string());
}

// The match is exact, and the first of several equal names wins. The pointer leads into `records`,
// so it holds only while that vector lives unchanged.
const DeviceRecord* find_device(const std::vector<DeviceRecord>& records, std::string_view name) {
    const auto found = std::find_if(records.begin(), records.end(),
                                    [name](const DeviceRecord& r) { return r.name == name; });
    return found == records.end() ? nullptr : &*found;
}

namespace {

std::vector<DeviceRecord> on_hostapi(const std::vector<DeviceRecord>& records, int hostapi) {
    std::vector<DeviceRecord> kept;
    std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
                 [hostapi](const DeviceRecord& r) { return r.hostapi == hostapi; });
    return kept;
}

}  // namespace

DeviceMenus build_device_menus(bool device_mode, const std::string& saved_input,
                               const std::string& saved_output,
                               const std::vector<DeviceRecord>& inputs,
                               const std::vector<DeviceRecord>& outputs,
                               const std::map<int, bool>& signal) {
    // Copies, because they are filtered and reordered below while lookups go on using the full
    // lists. Neither filter therefore affects the other: with the input saved on host API 0 and
    // the output on 1, outputs are cut to API 0 and inputs to API 1.
    std::vector<DeviceRecord> valid_inputs = inputs;
    std::vector<DeviceRecord> valid_outputs = outputs;
    if (device_mode) {
        // Each side follows the saved device on the other side: a duplex
        // stream pairs devices of one host API only.
        if (const DeviceRecord* input = find_device(inputs, saved_input)) {
            valid_outputs = on_hostapi(outputs, input->hostapi);
        }
        if (const DeviceRecord* output = find_device(outputs, saved_output)) {
            valid_inputs = on_hostapi(inputs, output->hostapi);
        }
    }
    // A device with no entry in the map counts as having no signal.
    auto has_signal = [&signal](const DeviceRecord& r) {
        const auto found = signal.find(r.index);
        return found != signal.end() && found->second;
    };
    // Must run before the labels are built, since selections are positions in this order. With
    // signal on B and C only, A, B, C becomes B, C, A.
    std::stable_partition(valid_inputs.begin(), valid_inputs.end(), has_signal);

    DeviceMenus menus;
    for (const DeviceRecord& r : valid_outputs) {
        menus.output_labels.push_back(r.name);
    }
    // Null when the saved output is unknown; the check below then skips the feedback test instead
    // of dereferencing it.
    const DeviceRecord* output = find_device(outputs, saved_output);
    for (const DeviceRecord& r : valid_inputs) {
        menus.input_labels.push_back(
            tagged_input_label(r.name, has_signal(r), output != nullptr && feeds_back(r, *output)));
    }
    if (!saved_input.empty()) {
        // By the whole cut name: a device whose name merely begins with the
        // saved one is never selected in its place.
        for (std::size_t i = 0; i < menus.input_labels.size(); ++i) {
            if (cut_input_name(menus.input_labels[i]) == saved_input) {
                menus.input_selection = i;
                break;
            }
        }
    }
    // A saved output that the host API filter removed is not found here, so the selection stays
    // empty and the dialog clears the box.
    const auto listed =
        std::find(menus.output_labels.begin(), menus.output_labels.end(), saved_output);
    if (!saved_output.empty() && listed != menus.output_labels.end()) {
        menus.output_selection = static_cast<std::size_t>(listed - menus.output_labels.begin());
    }
    return menus;
}

std::optional<int> summary_channels(bool loopback, const DeviceRecord* input,
                                    const DeviceRecord* output) {
    if (output == nullptr) {
        return std::nullopt;
    }
    // The input is ignored here, and the dialog passes null for it. An output with 8 channels
    // gives 2, a mono one 1.
    if (loopback) {
        return std::min(2, output->max_output_channels);
    }
    if (input == nullptr) {
        return std::nullopt;
    }
    return std::min(input->max_input_channels, output->max_output_channels);
}

std::string channel_summary_text(int channels, bool loopback) {
    return std::to_string(channels) + (channels == 1 ? " (Mono" : " (Stereo") +
           (loopback ? ") \u00b7 loopback" : ")");
}

// Only the label gets the placeholder; the setting itself stays empty.
std::string audit_folder_label_text(const std::string& folder) {
    return folder.empty() ? "(not set)" : folder;
}

// The dialog decodes this text as UTF-8, so the escaped characters must be compiled to that
// encoding.
std::string mode_help_text(std::string_view mode) {
    if (mode == INPUT_MODE_APPLICATION) {
        return "Captures audio from the selected application (and child processes). No virtual "
               "cable required.\n"
               "\n"
               "1. Choose the source app below (it must be playing audio).\n"
               "2. Set Output to your encoder or speakers.\n"
               "3. Point the source app at a different device if you do not want its undelayed "
               "audio on air \u2014 loopback does not mute the app.\n"
               "4. Choose a filler file \u2014 its length is your delay (max 30 s).";
    }
    if (mode == INPUT_MODE_ALL_PC) {
        return "Captures all PC audio except Velmora (EXCLUDE mode). No virtual cable required.\n"
               "\n"
               "1. Set Output to your encoder or speakers.\n"
               "2. Use Velmora\u2019s output as the air feed \u2014 other apps may still play "
               "undelayed on their own devices.\n"
               "3. Choose a filler file \u2014 its length is your delay (max 30 s).";
    }
    return "To prevent echo, the source must play into a virtual cable \u2014 not the same device "
           "Velmora uses for output.\n"
           "\n"
           "1. Set the source app\u2019s output to a virtual cable (e.g. a null sink named "
           "Cable).\n"
           "2. Set Velmora Input to that cable\u2019s monitor (e.g. Monitor of Cable).\n"
           "3. Set Output to speakers, headphones, or your encoder.\n"
           "4. Input and output must share the same host API (e.g. both PulseAudio or PipeWire).\n"
           "5. Choose a filler file \u2014 its length is your delay (max 30 s).";
}

}  // namespace velmora
