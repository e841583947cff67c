// Opening, running and closing the audio stream, and reporting its failures.
#include <algorithm>
#include <cstring>

#include "engine/audio_processor.h"
#include "session/audio_session.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

// Closes a stream the session has let go of. Only a started stream is stopped
// first: the library refuses to stop one that never ran, and that refusal is
// no fault worth a log entry. A lost stream's refusals are expected too: with
// `report_failures` false they are kept to debug lines.
void close_stream(std::unique_ptr<AudioStream> closing, bool started, bool report_failures) {
    const auto report = [report_failures] {
        if (report_failures) {
            app_log().exception("Error stopping PortAudio stream");
        } else {
            app_log().debug_with_failure("Closing the lost stream failed");
        }
    };
    if (started) {
        try {
            closing->stop();
        } catch (const std::exception&) {
            report();
        }
    }
    // Closed even when stopping failed: afterwards no callback can reach
    // the engine or the session.
    try {
        closing->close();
    } catch (const std::exception&) {
        report();
    }
}

}  // namespace

bool AudioSession::apply_audio_configuration() {
    try {
        if (input_mode == INPUT_MODE_DEVICE) {
            if (saved_input_name.empty() || saved_output_name.empty()) {
                return false;
            }
            return configure_and_start_stream(saved_input_name, saved_output_name);
        }
        if (!_loopback_available()) {
            // Without the server yet, the saved mode waits for it.
            if (!server_watch_.on_stand_in()) {
                input_mode = INPUT_MODE_DEVICE;
            }
            return false;
        }
        if (saved_output_name.empty()) {
            return false;
        }
        start_loopback_stream();
        return stream != nullptr;
    } catch (const std::exception& e) {
        handle_stream_error("Failed to apply audio configuration.", e.what());
        return false;
    }
}

bool AudioSession::configure_and_start_stream(std::string input_name, std::string output_name) {
    if (input_name.empty() || output_name.empty()) {
        return false;
    }
    input_name = _listed_device_name(input_name, "input");
    output_name = _listed_device_name(output_name, "output");
    if (_refuse_feedback(input_name, output_name)) {
        // Refused before anything changes: what runs goes on running.
        handle_stream_error(feedback_refusal_text({input_name, output_name}),
                            "The input is the output's own monitor.");
        return false;
    }
    try {
        input_mode = INPUT_MODE_DEVICE;
        input_device_index = device_index_of(input_devices, input_name);
        output_device_index = device_index_of(output_devices, output_name);
        if (!input_device_index || !output_device_index) {
            throw std::invalid_argument("Selected device not found.");
        }
        saved_input_name = std::move(input_name);
        saved_output_name = std::move(output_name);
        return start_stream();
    } catch (const std::exception& e) {
        handle_stream_error("Failed to configure stream.", e.what());
        return false;
    }
}

bool AudioSession::start_stream() {
    try {
        _open_stream();
        set_status("Audio stream active (device input).");
        return true;
    } catch (const std::exception& e) {
        app_log().exception("Failed to start audio stream");
        handle_stream_error("Failed to start audio stream.", e.what());
        return false;
    }
}

void AudioSession::_open_stream() {
    stop_stream();
    try {
        if (!input_device_index || !output_device_index) {
            throw std::invalid_argument("Selected device not found.");
        }
        // Read again now: a device may have gone since the scan, and its index
        // may name another device by now. Only the chosen device will do.
        const DeviceRecord input = backend_->device_info(*input_device_index);
        const DeviceRecord output = backend_->device_info(*output_device_index);
        if (input.name != saved_input_name || output.name != saved_output_name) {
            throw std::invalid_argument("Selected device not found.");
        }
        stream_channels = std::min(input.max_input_channels, output.max_output_channels);
        if (stream_channels <= 0) {
            throw std::invalid_argument("Selected devices have no usable channels.");
        }
        setup_audio_resources();
        const int channels = stream_channels;
        std::unique_ptr<AudioStream> opened =
            backend_->open_duplex({.input_device = input,
                                   .output_device = output,
                                   .channels = channels,
                                   .sample_rate = SAMPLE_RATE,
                                   .frames_per_block = BLOCK_SIZE},
                                  [this, channels](const float* in, float* out, std::size_t frames,
                                                   const StreamStatus& status) {
                                      audio_callback(in, out, frames, channels, status);
                                  });
        adopt_stream(std::move(opened));
        stream->start();
        mark_live_input(input);
    } catch (const std::exception&) {
        // A stream that opened but did not start carries no audio: close it
        // rather than hold it as if it ran.
        if (stream) {
            close_stream(release_stream(), false, true);
            _reset_delay_state(true);
        }
        throw;
    }
    // The watchdog starts afresh with the new stream.
    watchdog_ = StreamWatchdog::for_new_stream();
    _end_audio_loss();
    app_log().info("Device stream started in=%s out=%s ch=%s", saved_input_name, saved_output_name,
                   stream_channels);
}

void AudioSession::stop_stream() {
    _close_stream(true);
    // Only now, with no callback left to read it, may the capture go.
    if (loopback_capture) {
        std::unique_ptr<ProcessLoopbackCapture> capture = std::move(loopback_capture);
        try {
            capture->stop();
        } catch (const std::exception&) {
            app_log().exception("Error stopping loopback capture");
        }
    }
    _reset_delay_state(true);
}

void AudioSession::_close_stream(bool report_failures) {
    if (stream) {
        // Taken out first: whatever fails below, the field is empty afterwards.
        close_stream(release_stream(), true, report_failures);
    }
}

void AudioSession::adopt_stream(std::unique_ptr<AudioStream> opened) {
    std::lock_guard<std::mutex> guard(stream_handover_);
    stream = std::move(opened);
    live_input_.reset();
}

void AudioSession::mark_live_input(const DeviceRecord& input) {
    std::lock_guard<std::mutex> guard(stream_handover_);
    live_input_ = input;
}

std::unique_ptr<AudioStream> AudioSession::release_stream() {
    std::lock_guard<std::mutex> guard(stream_handover_);
    live_input_.reset();
    return std::move(stream);
}

void AudioSession::_reset_delay_state(bool disarm_dump) {
    proc->reset_state(disarm_dump);
}

void AudioSession::setup_audio_resources() {
    if (stream_channels <= 0) {
        return;
    }
    proc->set_filler(filler_audio_data, DELAY_SECONDS);
    proc->setup_resources(stream_channels, DELAY_SECONDS);
}

void AudioSession::handle_stream_error(const std::string& message, const std::string& error_text) {
    app_log().error("%s: %s", message, error_text);
    try {
        set_status(message);
    } catch (const std::exception&) {
        // The status line is a courtesy here; the log already has the failure.
    }
    if (_silent_audio_errors) {
        return;
    }
    const std::string text =
        message + "\n\nPlease check device selections.\n\nError: " + error_text;
    listener_.session_error_box(text, "Audio Stream Error");
}

void AudioSession::audio_callback(const float* input, float* output, std::size_t frames,
                                  int channels, const StreamStatus& status) noexcept {
    const std::size_t width = static_cast<std::size_t>(channels);
    // Lock-free and allocation-free: the GUI thread's watchdog reads it.
    callback_blocks_.fetch_add(1, std::memory_order_relaxed);
    try {
        if (status.any()) {
            app_log().warning("PortAudio duplex status: %s", stream_status_text(status));
        }
        std::optional<ConstAudioView> in;
        if (input != nullptr) {
            in = ConstAudioView{input, frames, width};
        }
        proc->process_block(in, AudioView{output, frames, width});
    } catch (...) {
        silence_failed_block("audio_callback failed", output, frames * width);
    }
}

void AudioSession::silence_failed_block(const char* failure, float* output,
                                        std::size_t samples) noexcept {
    try {
        app_log().exception(failure);
    } catch (...) {
        // Nothing may unwind into the audio library.
    }
    std::memset(output, 0, samples * sizeof(float));
}

}  // namespace velmora
