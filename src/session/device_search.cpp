// Device discovery and the automatic search for a device pair that runs.
#include "session/audio_session.h"
#include "session/device_pairing.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

constexpr char DEVICE_ERROR_TEXT[] =
    "Velmora could not find any usable audio devices on your system.\n\n"
    "Common Solutions:\n"
    "1. Ensure microphone/speakers are connected.\n"
    "2. Check devices are enabled in your desktop's Sound settings.\n"
    "3. Ensure no app is using devices in 'Exclusive Mode'.\n"
    "Details: ";

}  // namespace

void AudioSession::repopulate_device_menus() {
    try {
        _scan_devices();
    } catch (const std::exception& e) {
        app_log().exception("Device enumeration failed");
        set_status("No audio devices found yet.");
        // While the silent flag is set, the failure is still logged and shown in the status line;
        // the box alone is left out.
        if (!_silent_audio_errors) {
            const std::string text = DEVICE_ERROR_TEXT + std::string(e.what());
            listener_.session_error_box(text, "Audio Device Error");
        }
    }
}

void AudioSession::_scan_devices() {
    // The scan works on copies of the full lists and on new, empty maps. If list_devices throws,
    // the full lists therefore keep their earlier records while the name maps end up empty.
    DeviceLists lists{full_input_devices, full_output_devices, {}, {}};
    // Stored whether or not the scan fails: a failed scan leaves empty maps.
    const auto store = [&] {
        full_input_devices = std::move(lists.full_input_devices);
        full_output_devices = std::move(lists.full_output_devices);
        input_devices = std::move(lists.input_devices);
        output_devices = std::move(lists.output_devices);
    };
    try {
        scan_device_list(backend_->list_devices(), lists);
    } catch (const std::exception&) {
        // store moves out of lists, so it must run once per scan: here on failure, before the
        // rethrow, or after the try on success.
        store();
        throw;
    }
    store();
}

std::optional<int> AudioSession::_device_hostapi(const std::string& name,
                                                 const std::string& kind) const {
    // A kind other than "input" selects the outputs, a misspelt one included; the same holds in
    // _listed_device_name.
    return first_hostapi_of(kind == "input" ? full_input_devices : full_output_devices, name);
}

std::string AudioSession::_listed_device_name(const std::string& name,
                                              const std::string& kind) const {
    const std::vector<DeviceRecord>& records =
        kind == "input" ? full_input_devices : full_output_devices;
    // A name that cannot be matched comes back unchanged, so callers learn that the device is
    // absent from the index lookup that follows, not from this call.
    return listed_name_for(records, name).value_or(name);
}

bool AudioSession::_refuse_feedback(const std::string& input_name, const std::string& output_name) {
    const DeviceRecord* input = record_named(full_input_devices, input_name);
    const DeviceRecord* output = record_named(full_output_devices, output_name);
    // Refusal needs both records; a pair with an unlisted name passes here and is left to the
    // index lookup in _try_device_pair.
    if (input == nullptr || output == nullptr || !feeds_back(*input, *output)) {
        return false;
    }
    // The first refusal is kept and later ones are just logged. In a search that begins with none
    // recorded, that is the most preferred of the refused pairs, because candidates come in order
    // of preference.
    if (!feedback_refused) {
        feedback_refused = DevicePair{input_name, output_name};
    }
    app_log().info("Not started: %s is the monitor of %s", input_name, output_name);
    return true;
}

bool AudioSession::_try_device_pair(const std::string& saved_input,
                                    const std::string& saved_output) {
    const std::string input_name = _listed_device_name(saved_input, "input");
    const std::string output_name = _listed_device_name(saved_output, "output");
    // These checks run before the configuration is written, and their order matters:
    // _refuse_feedback records the pair it refuses, so it comes last and sees just the pairs that
    // passed the other checks.
    if (input_name.empty() || output_name.empty() ||
        !hostapis_may_pair(_device_hostapi(input_name, "input"),
                           _device_hostapi(output_name, "output")) ||
        _refuse_feedback(input_name, output_name)) {
        return false;
    }
    const SilentAudioErrors silent(_silent_audio_errors);
    bool runs = false;
    try {
        // start_stream takes no arguments, so the pair is handed over through these members. They
        // stay overwritten when the try fails; _auto_find_working_devices puts them back after its
        // last try.
        input_mode = INPUT_MODE_DEVICE;
        input_device_index = device_index_of(input_devices, input_name);
        output_device_index = device_index_of(output_devices, output_name);
        if (input_device_index && output_device_index) {
            saved_input_name = input_name;
            saved_output_name = output_name;
            // A start that reports success is not enough: the stream must also exist and be
            // active, or the search moves on to the next pair.
            runs = start_stream() && stream && stream->is_active();
        }
    } catch (const std::exception&) {
        app_log().exception("try_device_pair failed for %s -> %s", input_name, output_name);
        try {
            stop_stream();
        } catch (const std::exception&) {
            // The try has already failed; a failing stop changes nothing about that.
        }
    }
    return runs;
}

std::optional<std::string> AudioSession::_default_output_name() {
    const int index = backend_->default_output_device();
    // A negative index stands for no default device, so it must not reach device_info.
    if (index < 0) {
        return std::nullopt;
    }
    return backend_->device_info(index).name;
}

bool AudioSession::_auto_find_working_devices() {
    // Returns before the status line or the configuration is touched, so there is nothing to
    // restore on this path.
    if (full_input_devices.empty() || full_output_devices.empty()) {
        return false;
    }
    // Every try overwrites the configuration; a search that finds nothing puts
    // back the one it started from, so the save at close keeps the user's own
    // choice instead of the last pair tried.
    const std::string started_mode = input_mode;
    const std::string started_input = saved_input_name;
    const std::string started_output = saved_output_name;
    const std::optional<int> started_input_index = input_device_index;
    const std::optional<int> started_output_index = output_device_index;
    input_mode = INPUT_MODE_DEVICE;
    std::optional<std::string> default_output;
    try {
        default_output = _default_output_name();
    } catch (const std::exception&) {
        // Without a default output the render devices are tried in list order.
    }
    // The list is built once, before the first try, and owns its strings: a try overwrites
    // saved_input_name and saved_output_name, which must not alter the pairs still to come.
    const std::vector<DevicePair> candidates = candidate_pairs(
        saved_input_name, saved_output_name, preferred_input_names(full_input_devices),
        preferred_output_names(full_output_devices, default_output));
    set_status("Finding a working audio path...");
    for (const DevicePair& pair : candidates) {
        if (_try_device_pair(pair.input, pair.output)) {
            save_settings();
            app_log().info("Auto-selected audio in=%s out=%s", pair.input, pair.output);
            return true;
        }
    }
    // Mode, names and indexes go back together, since an index left from the last try could point
    // to another device than the restored name. feedback_refused is not restored, so a refused
    // pair can still be reported after the search.
    input_mode = started_mode;
    saved_input_name = started_input;
    saved_output_name = started_output;
    input_device_index = started_input_index;
    output_device_index = started_output_index;
    return false;
}

}  // namespace velmora
