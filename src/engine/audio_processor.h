// The delay engine: every audio block passes through AudioProcessor, which
// records the live input, fades it out, plays the filler once, plays the
// delayed input and crossfades back to live after a DUMP. It keeps the last
// `record_seconds` of input for the Audit Trail and the levels for the meters.
// No window, device or file: it works on the blocks handed to it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_block.h"
#include "engine/block_ops.h"

namespace velmora {

// The engine's state numbers; `AudioProcessor` keeps the bare number.
struct AudioState {
    AudioState() = delete;
    static constexpr int PASSTHROUGH = 0;
    static constexpr int FADING_OUT_TO_DELAY = 1;
    static constexpr int ENTERING_DELAY = 2;
    static constexpr int DELAY_ACTIVE = 3;
    static constexpr int FADING_TO_REALTIME = 4;
};

// Engine callbacks. Some run on the audio thread with the engine lock held:
// they must return promptly, must not take the lock or call the engine, and
// must not touch a window (post to the GUI thread instead).
using UiDumpArmed = std::function<void(bool armed)>;
using UiStatus = std::function<void(const std::string& text)>;
using UiDelayReset = std::function<void()>;

// The fixed configuration, named at the call:
// {.sample_rate = 44100, .block_size = 1024, .fade_duration = 1.0, .record_seconds = 60}.
struct EngineSettings {
    int sample_rate = 0;       // frames per second of every block, ring and ramp
    int block_size = 0;        // nominal block length; sets the delay ring's slack
    double fade_duration = 0;  // seconds of the fade-out and of the return crossfade
    int record_seconds = 0;    // length of the Audit Trail recording ring
};

// The three callbacks; an empty one is replaced by a function that does nothing.
struct EngineCallbacks {
    UiDumpArmed on_dump_armed;
    UiStatus on_status;
    UiDelayReset on_delay_reset;
};

// Levels for the meters: the input level and one level per output channel
// (two equal ones for a mono output).
struct MeterSnapshot {
    double input_level = 0.0;
    std::vector<double> output_levels;
};

class AudioProcessor {
  public:
    explicit AudioProcessor(const EngineSettings& settings, EngineCallbacks callbacks = {});
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    // Builds fresh silent rings and ramps for `channels` and a delay length,
    // returns to PASSTHROUGH, rewinds the filler, then reports DUMP unarmed.
    // Does nothing for channels <= 0. Everything is built before anything
    // changes: a failure (exhausted memory, a negative length) is thrown with
    // the engine untouched.
    void setup_resources(int channels, double delay_seconds);
    // Shares the filler recording (null clears it), stores the delay length and
    // rewinds the filler. The delay ring keeps its length until the next setup.
    void set_filler(std::shared_ptr<const AudioBlock> audio_data, double delay_seconds);

    // Back to PASSTHROUGH; with `disarm_dump`, reports DUMP unarmed and the delay reset.
    void reset_state(bool disarm_dump = true) noexcept;
    // Whether a DUMP would do anything now (a hint: cancel_delay decides again).
    bool can_dump();
    // START DELAY: no value on success, else the refusal "busy", "filler" or "buffer".
    std::optional<std::string> begin_delay();
    // DUMP: crossfades back from DELAY_ACTIVE, or returns to live at once while
    // fading out or playing the filler. True when a return to real time started.
    bool cancel_delay() noexcept;
    // The recording ring, oldest frame first, as a new block; nothing before the
    // first setup or when the copy fails. The lock is held only for the copy.
    std::optional<AudioBlock> snapshot_audit() noexcept;
    // The last block's levels, copied.
    MeterSnapshot meter_snapshot();

    // Appends `data` to a ring at `write_pos` and returns the new write
    // position; throws (nothing written) when the block does not fit the ring.
    static std::size_t write_ring(AudioBlock& buffer, std::size_t write_pos, ConstAudioView data);

    // Makes one output block from one input block (absent input is silence;
    // other shapes are fitted to the output's). Called on the audio thread, never
    // with the lock held. Allocates nothing for blocks of up to block_size frames
    // of the set-up channel count, and never throws: a failed block goes out silent.
    void process_block(std::optional<ConstAudioView> indata, AudioView outdata) noexcept;

    const int sample_rate;
    const int block_size;
    const double fade_duration;
    const int record_seconds;
    // The engine lock: guards every changing field below. The main window holds
    // it as its audio lock; it is not reentrant.
    std::mutex lock;

  private:
    // One block read from the delay ring, buffer_samples behind the newest input.
    // The view may point into the ring or a scratch buffer: read it before the
    // lock is released and before the next read.
    ConstAudioView _read_delayed_chunk(std::size_t num_samples, std::size_t channels);
    // Copies the next filler frames into outdata from frame `start`; returns how many.
    std::size_t _fill_from_filler(AudioView outdata, std::size_t start, std::size_t frames_needed);
    void _state_fading_out_to_delay(ConstAudioView indata, AudioView outdata, std::size_t frames,
                                    std::size_t channels);
    void _state_entering_delay(ConstAudioView indata, AudioView outdata, std::size_t frames,
                               std::size_t channels);
    void _state_fading_to_realtime(ConstAudioView indata, AudioView outdata, std::size_t frames,
                                   std::size_t channels);
    // Ends the filler playout: delayed audio from frame `written` on, DUMP armed.
    void _enter_delay(AudioView outdata, std::size_t written, std::size_t frames,
                      std::size_t channels);
    bool _filler_used_up() const;
    void _record_input(ConstAudioView indata);
    void _make_output(ConstAudioView indata, AudioView outdata, std::size_t frames,
                      std::size_t channels);
    void _measure_levels(ConstAudioView indata, ConstAudioView outdata) noexcept;

    int state = AudioState::PASSTHROUGH;
    int channels = 0;                  // channel count of both rings
    double delay_seconds = 0.0;        // delay length as last handed in
    std::size_t buffer_samples = 0;    // delay length in frames at the last setup
    std::size_t delay_buffer_len = 0;  // buffer_samples + 2 × block_size; 0 without a ring
    std::optional<AudioBlock> delay_buffer;
    std::size_t write_position = 0;  // next frame of the delay ring to write
    std::optional<AudioBlock> recording_buffer;
    std::size_t recording_write_pos = 0;  // next frame of the recording ring; its oldest once full
    std::shared_ptr<const AudioBlock> filler_audio_data;  // shared with the owner, read only
    std::size_t filler_read_position = 0;                 // next filler frame to play
    std::optional<Ramp> fade_in_ramp;   // 0.0 → 1.0, exists exactly while the delay ring does
    std::optional<Ramp> fade_out_ramp;  // 1.0 → 0.0, likewise
    std::size_t fade_progress = 0;      // gains of the running fade already applied
    double _meter_input_level = 0.0;
    std::vector<double> _meter_output_levels{0.0, 0.0};
    const UiDumpArmed on_dump_armed;
    const UiStatus on_status;
    const UiDelayReset on_delay_reset;

    // Block-sized buffers for the fitted input and for delayed reads that wrap
    // or change the channel count; sized by setup_resources so blocks don't allocate.
    std::vector<float> _input_scratch;
    std::vector<float> _delayed_scratch;

    friend struct AudioProcessorTestAccess;
};

}  // namespace velmora
