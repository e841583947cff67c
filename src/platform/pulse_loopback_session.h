// One process loopback capture on the PulseAudio-protocol sound server: its own
// connection, one monitor record stream per sink-input of the chosen process
// tree (include) or of every process outside that tree (exclude), mixed into
// packets of 16-bit frames for the capture thread. New and ended sink-inputs
// are followed through a subscription. It only records: the applications'
// own streams are never muted, moved or changed.
#pragma once

#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/audio_client.h"
#include "platform/loopback_mixer.h"
#include "platform/pulse_connection.h"

namespace velmora::platform {

class PulseLoopbackSession {
  public:
    // Sessions are shared; the last owner may let go on the loop thread itself
    // (inside a completion), so the deletion then moves to a helper thread that
    // waits for the loop's lock: nothing is freed under a running callback.
    static std::shared_ptr<PulseLoopbackSession> create(std::uint32_t pid, bool include_tree);
    ~PulseLoopbackSession();

    // Begins connecting; `on_ready` runs once on the loop thread with the
    // outcome (S_OK, or why the activation failed). False when the connection
    // cannot even begin.
    bool begin(std::function<void(ResultCode)> on_ready);

    // The audio-client steps.
    ResultCode initialize(const WaveFormat& format);
    ResultCode start();
    ResultCode stop();
    void set_event(std::shared_ptr<CaptureEvent> event);
    bool initialized() const;

    // The capture-client steps, on the capture thread.
    ResultCode next_packet_size(std::uint32_t* frames);
    ResultCode get_buffer(const std::uint8_t** data, std::uint32_t* frames, std::uint32_t* flags);
    ResultCode release_buffer(std::uint32_t frames);

  private:
    PulseLoopbackSession(std::uint32_t pid, bool include_tree);

    struct MonitorStream {
        PulseLoopbackSession* session = nullptr;
        std::uint32_t sink_input = 0;
        pa_stream* stream = nullptr;
    };

    static void on_subscription(pa_context*, pa_subscription_event_type_t type, std::uint32_t index,
                                void* self);
    static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self);
    static void on_stream_read(pa_stream* stream, std::size_t bytes, void* monitor);
    static void on_stream_state(pa_stream* stream, void* monitor);
    static void on_mix_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

    void on_context_state(pa_context_state_t state);
    void look_at(std::uint32_t sink_input);
    bool wanted(const pa_sink_input_info& info) const;
    void open_monitor(std::uint32_t sink_input);
    void close_monitor(std::uint32_t sink_input);
    void close_all();
    void publish_mix();
    void mark_lost();
    void arm_timer();

    const std::uint32_t pid_;
    const bool include_tree_;
    std::function<void(ResultCode)> on_ready_;
    bool ready_reported_ = false;

    // Loop-thread state (under the loop's lock).
    std::optional<WaveFormat> format_;
    bool running_ = false;
    std::map<std::uint32_t, std::unique_ptr<MonitorStream>> monitors_;
    std::set<std::uint32_t> passed_over_;  // sink-inputs looked at and not wanted
    std::unique_ptr<LoopbackMixer> mixer_;
    std::vector<std::int16_t> mixed_;
    pa_time_event* timer_ = nullptr;

    // Shared with the capture thread (under packets_mutex_).
    mutable std::mutex packets_mutex_;
    std::deque<std::vector<std::int16_t>> packets_;
    std::vector<std::int16_t> current_;
    std::size_t queued_frames_ = 0;
    std::shared_ptr<CaptureEvent> event_;
    std::atomic<bool> lost_{false};

    // Last, so it is torn down first: no callback runs once the rest goes.
    PulseConnection connection_;
};

}  // namespace velmora::platform
