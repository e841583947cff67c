#include "engine/audio_processor.h"

#include <utility>

#include "engine/engine_resources.h"
#include "engine/ring_ops.h"

namespace velmora {

namespace {

template <typename Callback, typename... Ignored>
Callback or_do_nothing(Callback callback) {
    if (callback) {
        return callback;
    }
    return [](Ignored...) {};
}

}  // namespace

AudioProcessor::AudioProcessor(const EngineSettings& settings, EngineCallbacks callbacks)
    : sample_rate(settings.sample_rate),
      block_size(settings.block_size),
      fade_duration(settings.fade_duration),
      record_seconds(settings.record_seconds),
      on_dump_armed(or_do_nothing<UiDumpArmed, bool>(std::move(callbacks.on_dump_armed))),
      on_status(or_do_nothing<UiStatus, const std::string&>(std::move(callbacks.on_status))),
      on_delay_reset(or_do_nothing<UiDelayReset>(std::move(callbacks.on_delay_reset))) {}

void AudioProcessor::setup_resources(int channels, double delay_seconds) {
    if (channels <= 0) {
        return;
    }
    // Built outside the lock: the audio thread never waits for the zero-fill of
    // a 60-second ring, and a failure here leaves the engine as it was.
    EngineResources fresh = build_engine_resources({.sample_rate = sample_rate,
                                                    .block_size = block_size,
                                                    .fade_duration = fade_duration,
                                                    .record_seconds = record_seconds,
                                                    .channels = channels,
                                                    .delay_seconds = delay_seconds});
    {
        std::lock_guard guard(lock);
        this->channels = channels;
        this->delay_seconds = delay_seconds;
        std::swap(recording_buffer, fresh.recording_buffer);
        recording_write_pos = 0;
        state = AudioState::PASSTHROUGH;
        fade_progress = 0;
        filler_read_position = 0;
        std::swap(delay_buffer, fresh.delay_buffer);
        std::swap(fade_out_ramp, fresh.fade_out_ramp);
        std::swap(fade_in_ramp, fresh.fade_in_ramp);
        buffer_samples = fresh.buffer_samples;
        delay_buffer_len = fresh.delay_buffer_len;
        if (fresh.has_delay) {
            write_position = 0;
        }
        std::swap(_input_scratch, fresh.input_scratch);
        std::swap(_delayed_scratch, fresh.delayed_scratch);
        // The levels stay; only their storage moves to one with room for every channel.
        if (_meter_output_levels.size() <= fresh.output_levels.capacity()) {
            fresh.output_levels.assign(_meter_output_levels.begin(), _meter_output_levels.end());
            std::swap(_meter_output_levels, fresh.output_levels);
        }
    }
    // `fresh` now holds the old rings: they are freed here, outside the lock.
    on_dump_armed(false);
}

void AudioProcessor::set_filler(std::shared_ptr<const AudioBlock> audio_data,
                                double delay_seconds) {
    {
        std::lock_guard guard(lock);
        std::swap(filler_audio_data, audio_data);
        this->delay_seconds = delay_seconds;
        filler_read_position = 0;
    }
    // `audio_data` holds the previous filler; if this was its last owner it is freed unlocked.
}

std::size_t AudioProcessor::write_ring(AudioBlock& buffer, std::size_t write_pos,
                                       ConstAudioView data) {
    return ring_write(buffer, write_pos, data);
}

ConstAudioView AudioProcessor::_read_delayed_chunk(std::size_t num_samples, std::size_t channels) {
    if (!delay_buffer || delay_buffer_len == 0 || buffer_samples == 0) {
        return fit_block(std::nullopt, num_samples, channels, _delayed_scratch);  // silence
    }
    const std::size_t length = delay_buffer_len;
    const std::size_t read_pos = (write_position + length - buffer_samples % length) % length;
    return ring_read(*delay_buffer, read_pos, num_samples, channels, _delayed_scratch);
}

}  // namespace velmora
