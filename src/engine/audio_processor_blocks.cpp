// The per-block audio path: recording, the state's output and the levels.
// Runs on the audio thread: nothing here allocates, logs or takes a lock but
// the engine lock in the normal path; the ring-write and block failure records
// are its only logging.
#include <algorithm>

#include "engine/audio_processor.h"
#include "support/app_logging.h"

namespace velmora {

void AudioProcessor::process_block(std::optional<ConstAudioView> indata,
                                   AudioView outdata) noexcept {
    const std::size_t frames = outdata.frames;
    if (frames == 0) {
        return;
    }
    try {
        // The fitted input lives in engine scratch, so fitting happens under the lock too.
        std::lock_guard guard(lock);
        const std::size_t channels = outdata.channels;
        const ConstAudioView input = fit_block(indata, frames, channels, _input_scratch);
        _record_input(input);
        _make_output(input, outdata, frames, channels);
        _measure_levels(input, outdata);
    } catch (...) {
        // The guard has released the lock by now: the record is written unlocked.
        try {
            app_log().exception("process_block failed");
        } catch (...) {
        }
        std::fill_n(outdata.data, outdata.sample_count(), 0.0f);
    }
}

void AudioProcessor::_record_input(ConstAudioView indata) {
    // A failed write keeps that ring's position; the block goes on regardless.
    if (recording_buffer) {
        try {
            recording_write_pos = write_ring(*recording_buffer, recording_write_pos, indata);
        } catch (...) {
            app_log().exception("recording ring write failed");
        }
    }
    if (delay_buffer) {
        try {
            write_position = write_ring(*delay_buffer, write_position, indata);
        } catch (...) {
            app_log().exception("delay ring write failed");
        }
    }
}

void AudioProcessor::_make_output(ConstAudioView indata, AudioView outdata, std::size_t frames,
                                  std::size_t channels) {
    // Live and delayed blocks overwrite every sample; the handlers may leave
    // frames unwritten, and those must go out silent.
    const bool whole_block = state == AudioState::PASSTHROUGH || state == AudioState::DELAY_ACTIVE;
    if (!whole_block) {
        std::fill_n(outdata.data, outdata.sample_count(), 0.0f);
    }
    switch (state) {
        case AudioState::PASSTHROUGH:
            copy_frames(indata, 0, outdata, 0, frames);
            break;
        case AudioState::FADING_OUT_TO_DELAY:
            _state_fading_out_to_delay(indata, outdata, frames, channels);
            break;
        case AudioState::ENTERING_DELAY:
            _state_entering_delay(indata, outdata, frames, channels);
            break;
        case AudioState::DELAY_ACTIVE:
            copy_frames(_read_delayed_chunk(frames, channels), 0, outdata, 0, frames);
            break;
        case AudioState::FADING_TO_REALTIME:
            _state_fading_to_realtime(indata, outdata, frames, channels);
            break;
        default:
            copy_frames(indata, 0, outdata, 0, frames);
            state = AudioState::PASSTHROUGH;
            break;
    }
}

void AudioProcessor::_measure_levels(ConstAudioView indata, ConstAudioView outdata) noexcept {
    // The input level is stored first: a failure in the output levels keeps it.
    try {
        measure_levels(indata, outdata, _meter_input_level, _meter_output_levels);
    } catch (...) {
    }
}

std::size_t AudioProcessor::_fill_from_filler(AudioView outdata, std::size_t start,
                                              std::size_t frames_needed) {
    if (!filler_audio_data || frames_needed == 0) {
        return 0;
    }
    const std::size_t total = filler_audio_data->frames();
    if (filler_read_position >= total) {
        return 0;
    }
    const std::size_t count = std::min(frames_needed, total - filler_read_position);
    copy_filler_frames(filler_audio_data->view(), filler_read_position, outdata, start, count);
    filler_read_position += count;
    return count;
}

bool AudioProcessor::_filler_used_up() const {
    return filler_audio_data && filler_read_position >= filler_audio_data->frames();
}

void AudioProcessor::_enter_delay(AudioView outdata, std::size_t written, std::size_t frames,
                                  std::size_t channels) {
    state = AudioState::DELAY_ACTIVE;
    filler_read_position = 0;
    if (written < frames) {
        // A whole block is read so frame i comes from where a wholly delayed block's
        // frame i would: the delayed audio runs on into the next block seamlessly.
        const ConstAudioView delayed = _read_delayed_chunk(frames, channels);
        copy_frames(delayed, written, outdata, written, frames - written);
    }
    on_dump_armed(true);
}

void AudioProcessor::_state_fading_out_to_delay(ConstAudioView indata, AudioView outdata,
                                                std::size_t frames, std::size_t channels) {
    if (!fade_out_ramp || fade_out_ramp->empty()) {
        state = AudioState::ENTERING_DELAY;
        fade_progress = 0;
        const std::size_t written = _fill_from_filler(outdata, 0, frames);
        // Without a fade there is nothing to wait for: a missing filler goes straight to the delay.
        if (!filler_audio_data || _filler_used_up()) {
            _enter_delay(outdata, written, frames, channels);
        }
        return;
    }
    const Ramp& ramp = *fade_out_ramp;
    const std::size_t remaining = ramp.size() > fade_progress ? ramp.size() - fade_progress : 0;
    if (remaining >= frames) {
        // Also when the ramp ends exactly with this block: the filler starts with the next one.
        apply_gains(indata, ramp.data() + fade_progress, outdata, frames);
        fade_progress += frames;
        return;
    }
    apply_gains(indata, ramp.data() + fade_progress, outdata, remaining);
    fade_progress = 0;
    state = AudioState::ENTERING_DELAY;
    const std::size_t written =
        remaining + _fill_from_filler(outdata, remaining, frames - remaining);
    if (_filler_used_up()) {
        _enter_delay(outdata, written, frames, channels);
    }
}

void AudioProcessor::_state_entering_delay(ConstAudioView indata, AudioView outdata,
                                           std::size_t frames, std::size_t channels) {
    const std::size_t written = _fill_from_filler(outdata, 0, frames);
    if (!filler_audio_data) {
        // The filler was taken away mid-playout: abandon the delay, back to live at full level.
        copy_frames(indata, 0, outdata, 0, frames);
        state = AudioState::PASSTHROUGH;
        filler_read_position = 0;
        on_dump_armed(false);
        on_delay_reset();
        return;
    }
    if (_filler_used_up()) {
        _enter_delay(outdata, written, frames, channels);
    }
}

void AudioProcessor::_state_fading_to_realtime(ConstAudioView indata, AudioView outdata,
                                               std::size_t frames, std::size_t channels) {
    const auto back_to_live = [&](std::size_t from_frame) {
        copy_frames(indata, from_frame, outdata, from_frame, frames - from_frame);
        state = AudioState::PASSTHROUGH;
        fade_progress = 0;
        on_status({});
    };
    if (!fade_in_ramp || fade_in_ramp->empty()) {
        back_to_live(0);
        return;
    }
    const Ramp& ramp = *fade_in_ramp;
    const std::size_t remaining = ramp.size() > fade_progress ? ramp.size() - fade_progress : 0;
    const ConstAudioView delayed = _read_delayed_chunk(frames, channels);
    const std::size_t faded = std::min(remaining, frames);
    crossfade(indata, delayed, ramp.data() + fade_progress, outdata, faded);
    if (remaining >= frames) {
        fade_progress += frames;
        return;
    }
    back_to_live(faded);
}

}  // namespace velmora
