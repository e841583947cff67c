#include "audio/pulse_duplex_stream.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/block_assembler.h"
#include "audio/latency_guard.h"
#include "audio/stream_event_log.h"
#include "platform/pulse_connection.h"
#include "platform/realtime_priority.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

using platform::PulseConnection;

constexpr std::chrono::seconds OPEN_TIMEOUT{3};
constexpr std::chrono::seconds CONTROL_TIMEOUT{2};
// What the server may hold for playback: room for a stalled moment's burst,
// while the guard keeps what is really queued at the settled value.
constexpr std::uint32_t PLAYBACK_TARGET_BLOCKS = 4;
// Silence queued ahead of the first block, so scheduling jitter of less than
// this does not underflow the output. It goes in when the first input arrives,
// from the server's read point: the input starts later than the output, and
// priming queued at the start would have played out by then.
constexpr std::size_t PRIMING_BLOCKS = 2;
// About two seconds of measurements after a start settle the latency: the
// server adapts its own buffering to the streams during the first second.
constexpr int SETTLE_MEASUREMENTS = 80;
// A latency off by less than this many blocks is corrected only once it has been
// off for CONFIRMATIONS blocks in a row: the server's output figure jitters.
constexpr std::int64_t IMMEDIATE_BLOCKS = 4;
constexpr int CONFIRMATIONS = 3;
// The output's timing is asked of the server every this many measured blocks (93 ms).
constexpr int TIMING_REFRESH_BLOCKS = 4;

constexpr pa_stream_flags_t STREAM_FLAGS = static_cast<pa_stream_flags_t>(
    PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_CORKED);

// Ranks of the reasons for a loss: a more telling one replaces a vaguer one
// reported first (a removed device kills its stream just before the removal
// itself is announced).
enum class LossRank { NONE, STREAM_FAILED, DEVICE_REMOVED, SERVER_LOST };

std::int64_t signed_latency(pa_usec_t usec, int negative) {
    return negative ? -static_cast<std::int64_t>(usec) : static_cast<std::int64_t>(usec);
}

class PulseDuplexStream : public AudioStream {
  public:
    PulseDuplexStream(const DuplexStreamRequest& request, StreamCallback callback)
        : channels_(static_cast<std::size_t>(request.channels)),
          frames_per_block_(static_cast<std::size_t>(request.frames_per_block)),
          frame_bytes_(channels_ * sizeof(float)),
          rate_(request.sample_rate),
          callback_(std::move(callback)),
          input_(frames_per_block_, channels_),
          output_(frames_per_block_ * channels_, 0.0f),
          silence_(frames_per_block_ * channels_, 0.0f),
          guard_(SETTLE_MEASUREMENTS, static_cast<std::int64_t>(frames_per_block_), CONFIRMATIONS,
                 IMMEDIATE_BLOCKS * static_cast<std::int64_t>(frames_per_block_),
                 static_cast<std::int64_t>(PRIMING_BLOCKS * frames_per_block_)),
          events_(std::make_unique<StreamEventLog>(rate_)),
          block_duration_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(static_cast<double>(frames_per_block_) / rate_))) {}

    ~PulseDuplexStream() override { close(); }

    void open(const PulseStreamDevices& devices);
    void start() override;
    void stop() override;
    void close() override;
    bool is_active() const override { return running_.load() && lost_reason().empty(); }
    std::string lost_reason() const override;

  private:
    static void on_stream_state(pa_stream* stream, void* user);
    static void on_read(pa_stream* stream, std::size_t bytes, void* user);
    static void on_write(pa_stream* stream, std::size_t bytes, void* user);
    static void on_underflow(pa_stream* stream, void* user);
    static void on_overflow(pa_stream* stream, void* user);
    static void on_device_event(pa_context* context, pa_subscription_event_type_t event,
                                std::uint32_t index, void* user);

    void connect_streams(const PulseStreamDevices& devices, PulseConnection::Deadline deadline);
    void log_granted_attributes();
    void raise_loop_priority();
    void lose(const char* reason, LossRank rank);
    std::string context_error() const;
    bool set_corked(bool corked, PulseConnection::Deadline deadline);
    bool output_only() const { return record_ == nullptr; }
    // Whether audio goes through the callback: started, and neither the streams
    // nor the server lost.
    bool delivering() const {
        return running_.load(std::memory_order_relaxed) && !lost_.load(std::memory_order_acquire) &&
               !connection_->is_lost();
    }
    void discard_input(pa_stream* stream);
    void read_input(pa_stream* stream);
    void measure_latency(std::size_t readable);
    bool output_behind() const;
    void refresh_timing();
    void prime_output();
    void refill_output(std::int64_t frames);
    void run_block();
    void write_output(const float* samples, std::size_t frames);
    void write_silence(std::int64_t frames);

    const std::size_t channels_;
    const std::size_t frames_per_block_;
    const std::size_t frame_bytes_;
    const int rate_;
    StreamCallback callback_;

    // Touched on the loop thread, or under the loop's lock.
    BlockAssembler input_;
    std::vector<float> output_;
    std::vector<float> silence_;
    LatencyGuard guard_;
    std::int64_t skip_frames_ = 0;
    bool underflowed_ = false;  // since the last latency measurement
    bool primed_ = false;       // since the start
    int blocks_since_timing_ = 0;
    std::chrono::steady_clock::time_point last_block_;
    std::uint32_t source_index_ = PA_INVALID_INDEX;
    std::uint32_t sink_index_ = PA_INVALID_INDEX;
    pa_stream* record_ = nullptr;
    pa_stream* playback_ = nullptr;

    std::unique_ptr<StreamEventLog> events_;
    const std::chrono::steady_clock::duration block_duration_;
    std::unique_ptr<PulseConnection> connection_;
    std::atomic<bool> running_{false};
    std::atomic<bool> lost_{false};  // set with the reason: no callback after a loss
    bool closed_ = false;

    mutable std::mutex loss_mutex_;
    const char* loss_reason_ = nullptr;
    LossRank loss_rank_ = LossRank::NONE;
};

std::string PulseDuplexStream::context_error() const {
    return pa_strerror(pa_context_errno(connection_->context()));
}

void PulseDuplexStream::open(const PulseStreamDevices& devices) {
    const auto deadline = PulseConnection::Clock::now() + OPEN_TIMEOUT;
    connection_ = std::make_unique<PulseConnection>();
    if (!connection_->connect("Velmora", deadline)) {
        throw AudioError("Could not connect to the sound server: " + connection_->error_text());
    }
    {
        PulseConnection::Lock lock(*connection_);
        connect_streams(devices, deadline);
        log_granted_attributes();
    }
    raise_loop_priority();
}

void PulseDuplexStream::connect_streams(const PulseStreamDevices& devices,
                                        PulseConnection::Deadline deadline) {
    pa_context* context = connection_->context();
    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                              .rate = static_cast<std::uint32_t>(rate_),
                              .channels = static_cast<std::uint8_t>(channels_)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, static_cast<unsigned>(channels_), PA_CHANNEL_MAP_DEFAULT);
    const bool with_input = !devices.source.empty();
    if (with_input) {
        record_ = pa_stream_new(context, "Velmora input", &spec, &map);
        if (record_ == nullptr) {
            throw AudioError("Could not create the sound server streams: " + context_error());
        }
        pa_stream_set_state_callback(record_, on_stream_state, this);
        pa_stream_set_read_callback(record_, on_read, this);
        pa_stream_set_overflow_callback(record_, on_overflow, this);
    }
    playback_ = pa_stream_new(context, "Velmora output", &spec, &map);
    if (playback_ == nullptr) {
        throw AudioError("Could not create the sound server streams: " + context_error());
    }
    pa_stream_set_state_callback(playback_, on_stream_state, this);
    pa_stream_set_underflow_callback(playback_, on_underflow, this);
    if (!with_input) {
        // Without input the server's requests for more output drive the callback.
        pa_stream_set_write_callback(playback_, on_write, this);
    }

    const auto block_bytes = static_cast<std::uint32_t>(frames_per_block_ * frame_bytes_);
    constexpr std::uint32_t SERVER_CHOICE = static_cast<std::uint32_t>(-1);
    // One block per fragment: the read callback comes once per block.
    const pa_buffer_attr record_attr{.maxlength = SERVER_CHOICE,
                                     .tlength = SERVER_CHOICE,
                                     .prebuf = SERVER_CHOICE,
                                     .minreq = SERVER_CHOICE,
                                     .fragsize = block_bytes};
    // No prebuffering: an underrun does not stop the stream, so the output keeps
    // its place in time. What arrives too late for its place is left unplayed
    // by the server instead of pushing all that follows later.
    const pa_buffer_attr playback_attr{.maxlength = SERVER_CHOICE,
                                       .tlength = PLAYBACK_TARGET_BLOCKS * block_bytes,
                                       .prebuf = 0,
                                       .minreq = block_bytes,
                                       .fragsize = SERVER_CHOICE};
    if ((with_input && pa_stream_connect_record(record_, devices.source.c_str(), &record_attr,
                                                STREAM_FLAGS) < 0) ||
        pa_stream_connect_playback(playback_, devices.sink.c_str(), &playback_attr, STREAM_FLAGS,
                                   nullptr, nullptr) < 0) {
        throw AudioError("Could not open the sound server streams: " + context_error());
    }
    const auto state_of = [](pa_stream* stream) {
        return stream != nullptr ? pa_stream_get_state(stream) : PA_STREAM_READY;
    };
    const bool settled = connection_->wait_until(deadline, [this, &state_of] {
        const pa_stream_state_t in = state_of(record_);
        const pa_stream_state_t out = state_of(playback_);
        return (in == PA_STREAM_READY && out == PA_STREAM_READY) || !PA_STREAM_IS_GOOD(in) ||
               !PA_STREAM_IS_GOOD(out);
    });
    if (state_of(record_) != PA_STREAM_READY) {
        throw AudioError("The sound server could not open the input device: " +
                         (settled ? context_error() : std::string("no answer in time")));
    }
    if (pa_stream_get_state(playback_) != PA_STREAM_READY) {
        throw AudioError("The sound server could not open the output device: " +
                         (settled ? context_error() : std::string("no answer in time")));
    }
    source_index_ = with_input ? pa_stream_get_device_index(record_) : PA_INVALID_INDEX;
    sink_index_ = pa_stream_get_device_index(playback_);
    pa_context_set_subscribe_callback(context, on_device_event, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK);
    if (!connection_->wait_operation(pa_context_subscribe(context, mask, nullptr, nullptr),
                                     deadline)) {
        throw AudioError("The sound server does not report device changes: " + context_error());
    }
}

void PulseDuplexStream::log_granted_attributes() {
    const pa_buffer_attr* out = pa_stream_get_buffer_attr(playback_);
    if (out == nullptr) {
        return;
    }
    const auto frames = [this](std::uint32_t bytes) { return bytes / frame_bytes_; };
    if (output_only()) {
        app_log().info(
            "Sound server output stream on %s: target %s frames, prebuffer %s, request %s "
            "(buffer %s); block %s frames",
            pa_stream_get_device_name(playback_), frames(out->tlength), frames(out->prebuf),
            frames(out->minreq), frames(out->maxlength), frames_per_block_);
        return;
    }
    const pa_buffer_attr* in = pa_stream_get_buffer_attr(record_);
    if (in == nullptr) {
        return;
    }
    app_log().info(
        "Sound server streams on %s -> %s: input fragment %s frames (buffer %s); output target "
        "%s frames, prebuffer %s, request %s (buffer %s); block %s frames",
        pa_stream_get_device_name(record_), pa_stream_get_device_name(playback_),
        frames(in->fragsize), frames(in->maxlength), frames(out->tlength), frames(out->prebuf),
        frames(out->minreq), frames(out->maxlength), frames_per_block_);
}

void PulseDuplexStream::raise_loop_priority() {
    platform::RealtimeResult result;
    connection_->run_on_loop_thread(
        [&result] { result = platform::make_current_thread_realtime(); });
    if (result.raised) {
        app_log().info("Audio thread runs at real-time priority %s", result.scheduling());
    } else {
        app_log().warning("Audio thread could not get real-time priority: %s", result.error);
    }
}

bool PulseDuplexStream::set_corked(bool corked, PulseConnection::Deadline deadline) {
    bool done = true;
    for (pa_stream* stream : {record_, playback_}) {
        if (stream == nullptr) {
            continue;
        }
        done = connection_->wait_operation(pa_stream_cork(stream, corked ? 1 : 0, nullptr, nullptr),
                                           deadline) &&
               done;
    }
    return done;
}

void PulseDuplexStream::start() {
    if (closed_ || connection_ == nullptr) {
        throw AudioError("The stream is closed.");
    }
    if (const std::string reason = lost_reason(); !reason.empty()) {
        throw AudioError("Audio lost: " + reason);
    }
    const auto deadline = PulseConnection::Clock::now() + CONTROL_TIMEOUT;
    PulseConnection::Lock lock(*connection_);
    guard_.restart();
    skip_frames_ = 0;
    underflowed_ = false;
    primed_ = false;
    input_.clear();
    if (!output_only()) {
        connection_->wait_operation(pa_stream_flush(record_, nullptr, nullptr), deadline);
    }
    if (!set_corked(false, deadline)) {
        throw AudioError("The sound server did not start the stream: " + context_error());
    }
    running_.store(true);
}

void PulseDuplexStream::stop() {
    if (closed_ || connection_ == nullptr || !running_.exchange(false)) {
        return;
    }
    if (!lost_reason().empty()) {
        return;  // nothing left on the server to stop
    }
    const auto deadline = PulseConnection::Clock::now() + CONTROL_TIMEOUT;
    PulseConnection::Lock lock(*connection_);
    const bool corked = set_corked(true, deadline);
    // What is still queued would play at the next start, late.
    connection_->wait_operation(pa_stream_flush(playback_, nullptr, nullptr), deadline);
    if (!corked) {
        throw AudioError("The sound server did not stop the stream: " + context_error());
    }
}

void PulseDuplexStream::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    running_.store(false);
    if (connection_ != nullptr) {
        // Under the lock no callback runs; with the callbacks cleared none runs again.
        PulseConnection::Lock lock(*connection_);
        for (pa_stream** stream : {&record_, &playback_}) {
            if (*stream == nullptr) {
                continue;
            }
            platform::close_stream(*stream);
            *stream = nullptr;
        }
        pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    }
    events_.reset();
}

std::string PulseDuplexStream::lost_reason() const {
    {
        std::lock_guard<std::mutex> guard(loss_mutex_);
        if (loss_reason_ != nullptr) {
            return loss_reason_;
        }
    }
    return connection_ != nullptr ? connection_->lost_reason() : std::string();
}

void PulseDuplexStream::lose(const char* reason, LossRank rank) {
    lost_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> guard(loss_mutex_);
    if (rank > loss_rank_) {
        loss_rank_ = rank;
        loss_reason_ = reason;
    }
}

void PulseDuplexStream::on_stream_state(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseDuplexStream*>(user);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        if (pa_context_get_state(self->connection_->context()) != PA_CONTEXT_READY) {
            self->lose(platform::SOUND_SERVER_LOST_REASON, LossRank::SERVER_LOST);
        } else {
            self->lose(stream == self->record_ ? "input stream failed" : "output stream failed",
                       LossRank::STREAM_FAILED);
        }
    }
    self->connection_->signal();
}

void PulseDuplexStream::on_device_event(pa_context*, pa_subscription_event_type_t event,
                                        std::uint32_t index, void* user) {
    auto* self = static_cast<PulseDuplexStream*>(user);
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) {
        return;
    }
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == self->source_index_) {
        self->lose("input device removed", LossRank::DEVICE_REMOVED);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == self->sink_index_) {
        self->lose("output device removed", LossRank::DEVICE_REMOVED);
    }
}

void PulseDuplexStream::on_underflow(pa_stream*, void* user) {
    auto* self = static_cast<PulseDuplexStream*>(user);
    if (!self->primed_) {
        return;  // nothing was to be played yet
    }
    self->underflowed_ = true;
    self->events_->output_underflow();
}

void PulseDuplexStream::on_overflow(pa_stream*, void* user) {
    static_cast<PulseDuplexStream*>(user)->events_->input_overflow();
}

void PulseDuplexStream::on_read(pa_stream* stream, std::size_t, void* user) {
    auto* self = static_cast<PulseDuplexStream*>(user);
    if (!self->delivering()) {
        self->discard_input(stream);
        return;
    }
    self->read_input(stream);
}

void PulseDuplexStream::on_write(pa_stream* stream, std::size_t, void* user) {
    auto* self = static_cast<PulseDuplexStream*>(user);
    if (!self->delivering()) {
        return;
    }
    if (!self->primed_) {
        self->prime_output();
    }
    const std::size_t block_bytes = self->frames_per_block_ * self->frame_bytes_;
    std::size_t writable = pa_stream_writable_size(stream);
    while (writable != static_cast<std::size_t>(-1) && writable >= block_bytes) {
        self->run_block();
        writable -= block_bytes;
    }
}

void PulseDuplexStream::discard_input(pa_stream* stream) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        pa_stream_drop(stream);
    }
}

void PulseDuplexStream::read_input(pa_stream* stream) {
    if (!primed_) {
        prime_output();
    }
    const std::size_t readable = pa_stream_readable_size(stream);
    if (readable != static_cast<std::size_t>(-1) &&
        input_.filled() + readable / frame_bytes_ >= frames_per_block_) {
        measure_latency(readable);
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // No data with a length is a gap in the input: it goes through as silence.
        const auto* samples = static_cast<const float*>(data);
        std::size_t frames = bytes / frame_bytes_;
        while (frames > 0) {
            const std::size_t taken = input_.append(samples, frames);
            frames -= taken;
            if (samples != nullptr) {
                samples += taken * channels_;
            }
            if (input_.full()) {
                run_block();
                input_.clear();
            }
        }
        pa_stream_drop(stream);
    }
}

void PulseDuplexStream::measure_latency(std::size_t readable) {
    // Blocks that come faster than half their length are a backlog being caught
    // up: the server may hand it over in parts that this client does not see
    // waiting, or leave the late part unplayed itself, so the figures in between
    // say nothing of the latency to come.
    const auto now = std::chrono::steady_clock::now();
    const bool catching_up = now - last_block_ < block_duration_ / 2;
    last_block_ = now;
    if (catching_up || skip_frames_ > 0) {
        return;  // nor while an excess is still being dropped
    }
    if (++blocks_since_timing_ >= TIMING_REFRESH_BLOCKS) {
        refresh_timing();
    }
    pa_usec_t output_usec = 0;
    int output_negative = 0;
    if (pa_stream_get_latency(playback_, &output_usec, &output_negative) < 0) {
        return;  // no timing from the server yet
    }
    // The input side is counted here: what waits unread in this client plus the
    // frames already gathered towards the next block. The server's own figure
    // for a record stream is an estimate that some servers (PipeWire) move by a
    // hundred milliseconds while nothing piles up.
    const std::int64_t frames =
        guarded_latency(static_cast<std::int64_t>(readable / frame_bytes_ + input_.filled()),
                        signed_latency(output_usec, output_negative) * rate_ / 1'000'000,
                        static_cast<std::int64_t>(frames_per_block_));
    // Settled by this measurement: at the start, and again after a refill.
    const bool was_settled = guard_.settled().has_value();
    const bool underflowing = std::exchange(underflowed_, false) || output_behind();
    const LatencyCorrection correction = guard_.measure(frames, underflowing);
    if (!was_settled && guard_.settled()) {
        events_->settled(*guard_.settled());
    }
    if (correction.drop_frames > 0) {
        skip_frames_ = correction.drop_frames;
        events_->dropped(correction.drop_frames);
    } else if (correction.refill) {
        refill_output(correction.pad_frames);
        events_->padded(correction.pad_frames);
    } else if (correction.pad_frames > 0) {
        write_silence(correction.pad_frames);
        events_->padded(correction.pad_frames);
    }
}

bool PulseDuplexStream::output_behind() const {
    // The server has played past everything written. Without prebuffering it
    // goes on reading, so what is written next lands where it has already read
    // and is never played: an output that stays behind is silent but for slivers,
    // and the server reports no more underflows. (The latency figure stops at
    // zero then, as if the output were merely empty.)
    const pa_timing_info* timing = pa_stream_get_timing_info(playback_);
    pa_usec_t played = 0;
    if (timing == nullptr || timing->write_index_corrupt ||
        pa_stream_get_time(playback_, &played) < 0) {
        return false;
    }
    const auto written = static_cast<std::uint64_t>(std::max<std::int64_t>(timing->write_index, 0));
    return pa_bytes_to_usec(written, pa_stream_get_sample_spec(playback_)) < played;
}

void PulseDuplexStream::prime_output() {
    // From the server's read point: the server has been reading since the
    // stream started, and the input can start much later than the output.
    refill_output(static_cast<std::int64_t>(PRIMING_BLOCKS * frames_per_block_));
    primed_ = true;
}

void PulseDuplexStream::refill_output(std::int64_t frames) {
    // Silence from the server's read point: what was written before is behind
    // it or about to be.
    const auto first = static_cast<std::size_t>(
        std::min<std::int64_t>(frames, static_cast<std::int64_t>(frames_per_block_)));
    pa_stream_write(playback_, silence_.data(), first * frame_bytes_, nullptr, 0,
                    PA_SEEK_RELATIVE_ON_READ);
    write_silence(frames - static_cast<std::int64_t>(first));
    // A write at the read point leaves the client's write index unknown until
    // the server's next timing report.
    refresh_timing();
}

void PulseDuplexStream::refresh_timing() {
    // The output's latency is interpolated from the server's last timing report,
    // and by itself the client asks for one only every 1.5 s: in between the
    // interpolation drifts (by more than a block under load on PipeWire), and
    // the guard would correct a latency that is not there.
    blocks_since_timing_ = 0;
    if (pa_operation* operation = pa_stream_update_timing_info(playback_, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
}

void PulseDuplexStream::run_block() {
    const StreamStatus status{};
    try {
        callback_(output_only() ? nullptr : input_.data(), output_.data(), frames_per_block_,
                  status);
    } catch (...) {
        // An exception must not unwind into libpulse's C thread.
        std::fill(output_.begin(), output_.end(), 0.0f);
    }
    write_output(output_.data(), frames_per_block_);
}

void PulseDuplexStream::write_output(const float* samples, std::size_t frames) {
    // The backlog of a stall went through the callback (so the delay line and the
    // recording stay whole); only its output is left out.
    const auto skipped = static_cast<std::size_t>(
        std::min<std::int64_t>(skip_frames_, static_cast<std::int64_t>(frames)));
    skip_frames_ -= static_cast<std::int64_t>(skipped);
    if (skipped < frames) {
        pa_stream_write(playback_, samples + skipped * channels_, (frames - skipped) * frame_bytes_,
                        nullptr, 0, PA_SEEK_RELATIVE);
    }
}

void PulseDuplexStream::write_silence(std::int64_t frames) {
    while (frames > 0) {
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(frames, static_cast<std::int64_t>(frames_per_block_)));
        pa_stream_write(playback_, silence_.data(), chunk * frame_bytes_, nullptr, 0,
                        PA_SEEK_RELATIVE);
        frames -= static_cast<std::int64_t>(chunk);
    }
}

}  // namespace

std::unique_ptr<AudioStream> open_pulse_duplex_stream(const PulseStreamDevices& devices,
                                                      const DuplexStreamRequest& request,
                                                      StreamCallback callback) {
    if (request.channels <= 0 || request.channels > static_cast<int>(PA_CHANNELS_MAX) ||
        request.sample_rate <= 0 || request.frames_per_block <= 0) {
        throw AudioError("Invalid stream parameters.");
    }
    auto stream = std::make_unique<PulseDuplexStream>(request, std::move(callback));
    stream->open(devices);
    return stream;
}

std::unique_ptr<AudioStream> open_pulse_output_stream(const std::string& sink,
                                                      const OutputStreamRequest& request,
                                                      StreamCallback callback) {
    return open_pulse_duplex_stream({.source = {}, .sink = sink},
                                    {.input_device = {},
                                     .output_device = request.output_device,
                                     .channels = request.channels,
                                     .sample_rate = request.sample_rate,
                                     .frames_per_block = request.frames_per_block},
                                    std::move(callback));
}

}  // namespace velmora
