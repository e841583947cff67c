// The device signal monitor as the main window runs it: the settings dialog
// starts it in device mode and stops it otherwise and when it closes.
#include "app/velmora.h"
#include "audio/sound_server_channels.h"
#include "dialogs/update_devices_event.h"
#include "engine/audio_processor.h"

namespace velmora {

std::optional<double> VelmoraFrame::live_input_level(const DeviceRecord& device) {
    {
        std::lock_guard<std::mutex> guard(stream_handover_);
        // Only a stream that started names its input here, and only a
        // device-mode stream has one.
        if (!live_input_ || !stream || !stream->is_active()) {
            return std::nullopt;
        }
        // The sound server's plugin devices all record its default source:
        // opening another one while one of them runs would be that source
        // opened twice, and a new client on it can upset the running stream.
        const bool same_source =
            is_sound_server_device(*live_input_) && is_sound_server_device(device);
        if (live_input_->index != device.index && !same_source) {
            return std::nullopt;
        }
    }
    // Outside the handover lock, so it is never held together with the
    // engine lock that this read takes.
    return proc->meter_snapshot().input_level;
}

void VelmoraFrame::start_signal_monitor(wxEvtHandler* dialog_window) {
    if (!signal_monitor) {
        signal_monitor = std::make_unique<SignalMonitor>(
            [this](const DeviceRecord& device) { return live_input_level(device); },
            [backend = backend_.get()](const DeviceRecord& device) {
                return backend->read_input_peak(device, SAMPLE_RATE, BLOCK_SIZE);
            },
            device_signal_status, SignalMonitor::Timing{},
            [backend = backend_.get()](const DeviceRecord* device) {
                if (device != nullptr) {
                    backend->end_input_check(*device);
                } else {
                    backend->end_input_checks();
                }
            });
    }
    // The dialog is posted to only while the monitor holds this function, and
    // the dialog stops the monitor before it goes.
    signal_monitor->start(full_input_devices, [dialog_window] {
        wxQueueEvent(dialog_window, new UpdateDevicesEvent());
    });
}

void VelmoraFrame::stop_signal_monitor() {
    if (signal_monitor) {
        signal_monitor->stop();
    }
}

}  // namespace velmora
