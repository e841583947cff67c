// Shared helpers of the engine tests: a window into the engine's private
// fields, a recorder for the callbacks, and block builders.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_processor.h"
#include "engine/block_test_support.h"
#include "support/app_logging.h"

namespace velmora {

// Reads and sets engine fields for the tests; every access takes the engine lock.
struct AudioProcessorTestAccess {
    using Guard = std::lock_guard<std::mutex>;

    static int state(AudioProcessor& p) { return read(p, &AudioProcessor::state); }
    static int channels(AudioProcessor& p) { return read(p, &AudioProcessor::channels); }
    static double delay_seconds(AudioProcessor& p) {
        return read(p, &AudioProcessor::delay_seconds);
    }
    static std::size_t buffer_samples(AudioProcessor& p) {
        return read(p, &AudioProcessor::buffer_samples);
    }
    static std::size_t delay_buffer_len(AudioProcessor& p) {
        return read(p, &AudioProcessor::delay_buffer_len);
    }
    static std::size_t write_position(AudioProcessor& p) {
        return read(p, &AudioProcessor::write_position);
    }
    static std::size_t recording_write_pos(AudioProcessor& p) {
        return read(p, &AudioProcessor::recording_write_pos);
    }
    static std::size_t fade_progress(AudioProcessor& p) {
        return read(p, &AudioProcessor::fade_progress);
    }
    static std::size_t filler_read_position(AudioProcessor& p) {
        return read(p, &AudioProcessor::filler_read_position);
    }
    static std::optional<AudioBlock> delay_buffer(AudioProcessor& p) {
        return read(p, &AudioProcessor::delay_buffer);
    }
    static std::optional<AudioBlock> recording_buffer(AudioProcessor& p) {
        return read(p, &AudioProcessor::recording_buffer);
    }
    static std::optional<Ramp> fade_out_ramp(AudioProcessor& p) {
        return read(p, &AudioProcessor::fade_out_ramp);
    }
    static std::optional<Ramp> fade_in_ramp(AudioProcessor& p) {
        return read(p, &AudioProcessor::fade_in_ramp);
    }
    static const AudioBlock* filler(AudioProcessor& p) {
        return read(p, &AudioProcessor::filler_audio_data).get();
    }
    static void set_state(AudioProcessor& p, int value) {
        Guard g(p.lock);
        p.state = value;
    }
    static void set_counters(AudioProcessor& p, std::size_t fade_progress,
                             std::size_t filler_read_position) {
        Guard g(p.lock);
        p.fade_progress = fade_progress;
        p.filler_read_position = filler_read_position;
    }
    static AudioBlock read_delayed_chunk(AudioProcessor& p, std::size_t frames,
                                         std::size_t channels) {
        Guard g(p.lock);
        const ConstAudioView chunk = p._read_delayed_chunk(frames, channels);
        return AudioBlock(chunk.frames, chunk.channels,
                          std::vector<float>(chunk.data, chunk.data + chunk.sample_count()));
    }

  private:
    // A copy of one field, taken under the engine lock.
    template <typename T>
    static T read(AudioProcessor& p, T AudioProcessor::*field) {
        Guard g(p.lock);
        return p.*field;
    }
};

namespace testing {

// Records every callback as a text ("armed true", "armed false", "status <text>",
// "reset") and throws from the one named in `throw_on`.
class CallbackRecorder {
  public:
    std::vector<std::string> events;
    std::string throw_on;

    EngineCallbacks callbacks() {
        return {.on_dump_armed = [this](bool armed) { note(armed ? "armed true" : "armed false"); },
                .on_status = [this](const std::string& text) { note("status " + text); },
                .on_delay_reset = [this] { note("reset"); }};
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }

  private:
    void note(const std::string& event) {
        events.push_back(event);
        if (event == throw_on) {
            throw std::runtime_error("callback failed: " + event);
        }
    }
};

// The main window's engine configuration.
inline constexpr EngineSettings STATION{
    .sample_rate = 44100, .block_size = 1024, .fade_duration = 1.0, .record_seconds = 60};

// Runs one block through the engine; the output starts filled with `prefill`
// so a test sees which frames the engine wrote.
inline AudioBlock run_block(AudioProcessor& engine, std::optional<ConstAudioView> input,
                            std::size_t frames, std::size_t channels, float prefill = 0.5f) {
    AudioBlock output = constant_block(frames, channels, prefill);
    engine.process_block(input, output.view());
    return output;
}

inline AudioBlock run_block(AudioProcessor& engine, const AudioBlock& input) {
    return run_block(engine, input.view(), input.frames(), input.channels());
}

}  // namespace testing
}  // namespace velmora
