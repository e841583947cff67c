// The loopback input modes: the capture of one application (or of everything
// but this program) feeding an output-only stream through the delay engine.
#include <unistd.h>

#include <algorithm>

#include "engine/audio_processor.h"
#include "session/audio_session.h"
#include "session/channel_fit.h"
#include "session/source_status.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

// Blocks the capture callback can take without allocating: the library may
// hand a callback more than one block's frames.
constexpr std::size_t LOOPBACK_BLOCK_ROOM = 4;

}  // namespace

bool AudioSession::_loopback_available() const {
    return loopback_environment.supported && loopback_environment.supported();
}

bool AudioSession::start_loopback_stream() {
    stop_stream();
    try {
        output_device_index = device_index_of(output_devices, saved_output_name);
        if (!output_device_index) {
            throw std::invalid_argument("Selected output device not found.");
        }
        const DeviceRecord output = backend_->device_info(*output_device_index);
        stream_channels = std::min(2, std::max(1, output.max_output_channels));
        setup_audio_resources();

        int pid = 0;
        std::string_view mode = MODE_INCLUDE;
        std::string status;
        if (input_mode == INPUT_MODE_ALL_PC) {
            pid = static_cast<int>(::getpid());
            mode = MODE_EXCLUDE;
            status = "Audio stream active (all PC audio except Velmora).";
        } else {
            const SourceSearch found =
                find_source_process(source_pid, source_identity(), source_lookup);
            if (!found.pid) {
                if (source_process_name.empty()) {
                    throw std::invalid_argument("Select a source application in Settings.");
                }
                // Another program, or the whole sink, in its place would put
                // the wrong audio on air: wait for this one.
                _wait_for_source(waiting_for_source_ ? lost_audio_reason
                                                     : std::string(SOURCE_NOT_RUNNING_REASON),
                                 found.matches);
                return false;
            }
            pid = static_cast<int>(*found.pid);
            source_pid = pid;
            status = source_active_status(identity_display_name(source_identity()), *found.pid);
        }

        const int channels = stream_channels;
        loopback_capture = std::make_unique<ProcessLoopbackCapture>(
            pid, mode, SAMPLE_RATE, channels, BLOCK_SIZE, 2.0, loopback_environment);
        loopback_capture->start();

        const std::size_t room = LOOPBACK_BLOCK_ROOM * static_cast<std::size_t>(BLOCK_SIZE) *
                                 static_cast<std::size_t>(channels);
        loopback_block_.assign(room, 0.0f);
        loopback_fitted_.assign(room, 0.0f);
        stream =
            backend_->open_output({.output_device = output,
                                   .channels = channels,
                                   .sample_rate = SAMPLE_RATE,
                                   .frames_per_block = BLOCK_SIZE},
                                  [this, channels](const float*, float* out, std::size_t frames,
                                                   const StreamStatus& stream_status) {
                                      output_callback(out, frames, channels, stream_status);
                                  });
        stream->start();
        // The watchdog starts afresh with the new stream.
        watchdog_ = StreamWatchdog::for_new_stream();
        _end_audio_loss();
        set_status(status);
        app_log().info("Loopback stream started mode=%s pid=%s out=%s ch=%s", input_mode, pid,
                       saved_output_name, stream_channels);
        return true;
    } catch (const std::exception& e) {
        app_log().exception("Failed to start process-loopback stream");
        stop_stream();
        handle_stream_error("Failed to start process-loopback stream.", e.what());
        return false;
    }
}

void AudioSession::output_callback(float* output, std::size_t frames, int channels,
                                   const StreamStatus& status) noexcept {
    const auto width = static_cast<std::size_t>(channels);
    // Lock-free and allocation-free: the GUI thread's watchdog reads it.
    callback_blocks_.fetch_add(1, std::memory_order_relaxed);
    try {
        if (status.any()) {
            app_log().warning("PortAudio output status: %s", stream_status_text(status));
        }
        // Read without a lock: the capture is started before the stream opens
        // and stopped only after the stream has closed.
        ProcessLoopbackCapture* capture = loopback_capture.get();
        std::optional<ConstAudioView> captured;
        if (capture != nullptr) {
            const auto capture_width = static_cast<std::size_t>(capture->channels);
            const std::size_t room = loopback_block_.size() / capture_width;
            const std::size_t taken = std::min(frames, room);
            capture->read_into(loopback_block_.data(), taken);
            captured = ConstAudioView{loopback_block_.data(), taken, capture_width};
        }
        const ConstAudioView input{loopback_fitted_.data(), frames, width};
        if (captured && captured->channels == width && captured->frames == frames) {
            proc->process_block(captured, AudioView{output, frames, width});
            return;
        }
        if (frames * width > loopback_fitted_.size()) {
            // More than the room made at start: silence rather than allocate here.
            proc->process_block(std::nullopt, AudioView{output, frames, width});
            return;
        }
        fit_captured_block(captured, AudioView{loopback_fitted_.data(), frames, width});
        proc->process_block(input, AudioView{output, frames, width});
    } catch (...) {
        silence_failed_block("output_callback failed", output, frames * width);
    }
}

}  // namespace velmora
