// The commands by which the main window drives the engine between blocks.
#include <string>

#include "engine/audio_processor.h"
#include "engine/ring_ops.h"
#include "support/app_logging.h"

namespace velmora {

namespace {

// A snapshot whose ring changed shape while its copy was being allocated is
// allocated again; only a configuration change on every try gives up.
constexpr int SNAPSHOT_ATTEMPTS = 3;

// Made once, so a DUMP allocates nothing while it holds the lock.
const std::string STATUS_RETURNING = "DUMP! Returning to real-time...";
const std::string STATUS_RETURNED = "DUMP! Returned to real-time.";

}  // namespace

void AudioProcessor::reset_state(bool disarm_dump) noexcept {
    {
        std::lock_guard guard(lock);
        state = AudioState::PASSTHROUGH;
        fade_progress = 0;
        filler_read_position = 0;
    }
    if (!disarm_dump) {
        return;
    }
    // A failing callback must not stop the audio from being reset; the rest are skipped.
    try {
        on_dump_armed(false);
        on_delay_reset();
    } catch (...) {
    }
}

bool AudioProcessor::can_dump() {
    std::lock_guard guard(lock);
    return state == AudioState::FADING_OUT_TO_DELAY || state == AudioState::ENTERING_DELAY ||
           state == AudioState::DELAY_ACTIVE;
}

std::optional<std::string> AudioProcessor::begin_delay() {
    std::lock_guard guard(lock);
    if (state != AudioState::PASSTHROUGH) {
        return "busy";
    }
    if (!(delay_seconds > 0.0) || !filler_audio_data) {
        return "filler";
    }
    if (!delay_buffer) {
        return "buffer";
    }
    state = AudioState::FADING_OUT_TO_DELAY;
    fade_progress = 0;
    filler_read_position = 0;
    return std::nullopt;
}

bool AudioProcessor::cancel_delay() noexcept {
    std::lock_guard guard(lock);
    const int current = state;
    const std::string* status = nullptr;
    if (current == AudioState::DELAY_ACTIVE) {
        state = AudioState::FADING_TO_REALTIME;
        fade_progress = 0;
        status = &STATUS_RETURNING;
    } else if (current == AudioState::FADING_OUT_TO_DELAY ||
               current == AudioState::ENTERING_DELAY) {
        state = AudioState::PASSTHROUGH;
        fade_progress = 0;
        filler_read_position = 0;
        status = &STATUS_RETURNED;
    } else {
        return false;
    }
    // The DUMP has happened whatever a callback does; the callbacks after a failing one are
    // skipped.
    try {
        on_status(*status);
        on_delay_reset();
        on_dump_armed(false);
    } catch (...) {
    }
    return true;
}

std::optional<AudioBlock> AudioProcessor::snapshot_audit() noexcept {
    try {
        for (int attempt = 0; attempt < SNAPSHOT_ATTEMPTS; ++attempt) {
            std::size_t frames = 0;
            std::size_t ring_channels = 0;
            {
                std::lock_guard guard(lock);
                if (!recording_buffer) {
                    return std::nullopt;
                }
                frames = recording_buffer->frames();
                ring_channels = recording_buffer->channels();
            }
            // Allocated and zero-filled unlocked: the audio thread waits only for the copy.
            AudioBlock copy(frames, ring_channels);
            {
                std::lock_guard guard(lock);
                if (!recording_buffer) {
                    return std::nullopt;
                }
                if (recording_buffer->frames() == frames &&
                    recording_buffer->channels() == ring_channels) {
                    copy_ring_oldest_first(*recording_buffer, recording_write_pos, copy);
                    return copy;
                }
            }
        }
        app_log().error("audit snapshot copy failed");
    } catch (...) {
        try {
            app_log().exception("audit snapshot copy failed");
        } catch (...) {
        }
    }
    return std::nullopt;
}

MeterSnapshot AudioProcessor::meter_snapshot() {
    MeterSnapshot snapshot;
    // Room for the usual channel counts, so the copy under the lock does not allocate.
    snapshot.output_levels.reserve(8);
    std::lock_guard guard(lock);
    snapshot.input_level = _meter_input_level;
    snapshot.output_levels.assign(_meter_output_levels.begin(), _meter_output_levels.end());
    return snapshot;
}

}  // namespace velmora
