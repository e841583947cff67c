#include "audio/pulse_duplex_stream.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "audio/block_assembler.h"
#include "audio/latency_guard.h"
#include "audio/pulse_stream_timing.h"
#include "audio/stream_event_log.h"
#include "platform/pulse_connection.h"
#include "platform/realtime_priority.h"
#include "support/app_logging.h"

namespace velmora {
namespace {

using platform::PulseConnection;

constexpr std::chrono::seconds OPEN_TIMEOUT{3};
constexpr std::chrono::seconds CONTROL_TIMEOUT{2};
// The lag held from the input device to the output device, outside the
// engine. Beyond the block being gathered and the devices' own buffers, it is
// output queued ahead of the server: the lead that a hold-up of the program
// must not outlast.
constexpr std::chrono::milliseconds LIVE_LAG{250};
// What the server asks to have queued for playback. More is queued (the lag
// above); this sets how much the server buffers in the device itself.
constexpr std::uint32_t PLAYBACK_TARGET_BLOCKS = 4;
// Measurements that decide a correction together, and how far they may sit
// from the target before it is one.
constexpr int GUARD_WINDOW = 16;
constexpr std::int64_t GUARD_TOLERANCE_FRAMES = 44;
// Input blocks come one a block's time apart (20 to 27 ms measured on both
// servers); closer together than half of that, they are the backlog of a
// hold-up running through, and measure one moment.
std::int64_t least_measurement_spacing_usec(std::size_t frames_per_block, int rate) {
    return static_cast<std::int64_t>(frames_per_block) * 1'000'000 / (2 * std::int64_t{rate});
}
// Both streams' timing is asked of the server every this many blocks (46 ms).
constexpr int TIMING_REFRESH_BLOCKS = 2;

constexpr pa_stream_flags_t STREAM_FLAGS = static_cast<pa_stream_flags_t>(
    PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_CORKED);

// Ranks of the reasons for a loss: a more telling one replaces a vaguer one
// reported first (a removed device kills its stream just before the removal
// itself is announced).
enum class LossRank { NONE, STREAM_FAILED, DEVICE_REMOVED, SERVER_LOST };

std::int64_t now_usec() {
    timeval now{};
    return static_cast<std::int64_t>(pa_timeval_load(pa_gettimeofday(&now)));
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
          guard_({.target_frames = LIVE_LAG.count() * rate_ / 1000,
                  .window = GUARD_WINDOW,
                  .tolerance_frames = GUARD_TOLERANCE_FRAMES,
                  .least_spacing_usec = least_measurement_spacing_usec(frames_per_block_, rate_)}),
          captured_(StreamClock::Side::CAPTURE, rate_),
          played_(StreamClock::Side::PLAYBACK, rate_),
          events_(std::make_unique<StreamEventLog>(rate_)) {}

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
    bool take_positions(PulseConnection::Deadline deadline);
    bool read_timing(pa_stream* stream, StreamClock& clock);
    void hold_lag(std::int64_t input_frame);
    void apply(const LatencyCorrection& correction);
    void refresh_timing();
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
    // Where the devices are in the streams' timelines, from the server's reports.
    StreamClock captured_;
    StreamClock played_;
    // Input frames taken since the record stream began, gaps included, and the
    // place of the next output frame in the playback stream: the server's
    // indices, kept by counting what was read and written.
    std::int64_t input_frames_ = 0;
    std::int64_t output_frames_ = 0;
    std::int64_t skip_frames_ = 0;
    bool primed_ = false;  // output written since the start
    bool on_target_ = false;
    int blocks_since_timing_ = 0;
    std::uint32_t source_index_ = PA_INVALID_INDEX;
    std::uint32_t sink_index_ = PA_INVALID_INDEX;
    pa_stream* record_ = nullptr;
    pa_stream* playback_ = nullptr;

    std::unique_ptr<StreamEventLog> events_;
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
        log_granted_attributes(record_, playback_, frame_bytes_, frames_per_block_);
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
    const pa_buffer_attr record_attr = record_buffer_attr(block_bytes);
    const pa_buffer_attr playback_attr = playback_buffer_attr(block_bytes, PLAYBACK_TARGET_BLOCKS);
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
    captured_.reset();
    played_.reset();
    skip_frames_ = 0;
    primed_ = false;
    on_target_ = false;
    blocks_since_timing_ = 0;
    input_.clear();
    if (!output_only()) {
        connection_->wait_operation(pa_stream_flush(record_, nullptr, nullptr), deadline);
    }
    if (!set_corked(false, deadline)) {
        throw AudioError("The sound server did not start the stream: " + context_error());
    }
    if (!take_positions(deadline)) {
        throw AudioError("The sound server did not report the streams' positions: " +
                         context_error());
    }
    running_.store(true);
}

bool PulseDuplexStream::take_positions(PulseConnection::Deadline deadline) {
    // The streams' indices run on from their last start (a flush moves them
    // on), so the counts start from the server's own. Each is taken in the
    // report's reply: input read and dropped after it is counted from there.
    const auto take_position = [](pa_stream* stream, int, void* user) {
        auto* self = static_cast<PulseDuplexStream*>(user);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (timing == nullptr) {
            return;
        }
        const bool capture = stream == self->record_;
        const std::optional<std::int64_t> index = own_index_frames(
            *timing, capture ? StreamClock::Side::CAPTURE : StreamClock::Side::PLAYBACK,
            static_cast<std::int64_t>(self->frame_bytes_));
        if (index) {
            (capture ? self->input_frames_ : self->output_frames_) = *index;
        }
    };
    bool taken = connection_->wait_operation(
        pa_stream_update_timing_info(playback_, take_position, this), deadline);
    if (!output_only()) {
        taken = connection_->wait_operation(
                    pa_stream_update_timing_info(record_, take_position, this), deadline) &&
                taken;
    }
    return taken;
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
        // Without input there is no lag to hold, only the lead to keep ahead.
        self->write_silence(self->guard_.target());
        self->primed_ = true;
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
        // Dropped input still moves the stream on: the count follows it.
        input_frames_ += static_cast<std::int64_t>(bytes / frame_bytes_);
        pa_stream_drop(stream);
    }
}

void PulseDuplexStream::read_input(pa_stream* stream) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // No data with a length is a gap in the input: it goes through as silence.
        const auto* samples = static_cast<const float*>(data);
        std::size_t frames = bytes / frame_bytes_;
        while (frames > 0) {
            const std::size_t taken = input_.append(samples, frames);
            frames -= taken;
            input_frames_ += static_cast<std::int64_t>(taken);
            if (samples != nullptr) {
                samples += taken * channels_;
            }
            if (input_.full()) {
                hold_lag(input_frames_ - static_cast<std::int64_t>(frames_per_block_));
                run_block();
                input_.clear();
            }
        }
        pa_stream_drop(stream);
    }
}

bool PulseDuplexStream::read_timing(pa_stream* stream, StreamClock& clock) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (timing == nullptr) {
        return false;  // no report from the server yet
    }
    const std::optional<StreamTimingReport> report = timing_report(
        *timing, stream == record_ ? StreamClock::Side::CAPTURE : StreamClock::Side::PLAYBACK,
        static_cast<std::int64_t>(frame_bytes_), rate_);
    if (!report) {
        return false;
    }
    if (!clock.accept(*report)) {
        events_->timing_refused();
    }
    return true;
}

void PulseDuplexStream::hold_lag(std::int64_t input_frame) {
    // The record stream drives: its reads come once a block, so both streams'
    // reports are asked for from here, and the next block reads the answers.
    if (++blocks_since_timing_ >= TIMING_REFRESH_BLOCKS) {
        refresh_timing();
    }
    if (!read_timing(record_, captured_) || !read_timing(playback_, played_)) {
        return;
    }
    const std::int64_t now = now_usec();
    const std::optional<std::int64_t> captured = captured_.position_at(now);
    const std::optional<std::int64_t> played = played_.position_at(now);
    if (!captured || !played) {
        return;
    }
    // The frames still to be skipped belong to this block's output: what lands
    // at the next place is input that many frames on.
    const std::int64_t lag =
        frame_lag(input_frame, output_frames_ - skip_frames_, *captured, *played);
    const LatencyCorrection correction = guard_.measure(lag, now);
    if (!primed_) {
        // The first judgement after a start places the output at the lag: the
        // lead queued ahead of the server, no fault to report.
        if (guard_.judged()) {
            apply(correction);
            primed_ = true;
        }
        return;
    }
    apply(correction);
    if (correction.drop_frames > 0) {
        events_->dropped(correction.drop_frames);
    } else if (correction.pad_frames > 0) {
        events_->padded(correction.pad_frames);
    } else if (!on_target_) {
        on_target_ = true;
        events_->settled(lag);
    }
}

void PulseDuplexStream::apply(const LatencyCorrection& correction) {
    skip_frames_ += correction.drop_frames;
    // A skip still owed is cancelled before any silence goes in.
    const std::int64_t cancelled = std::min(skip_frames_, correction.pad_frames);
    skip_frames_ -= cancelled;
    write_silence(correction.pad_frames - cancelled);
}

void PulseDuplexStream::refresh_timing() {
    // By itself the client asks for a report only every 1.5 s; between
    // reports a position is carried on by the time since, which a server that
    // moves in periods (PipeWire) leaves off by up to one.
    blocks_since_timing_ = 0;
    for (pa_stream* stream : {record_, playback_}) {
        if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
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
        output_frames_ += static_cast<std::int64_t>(frames - skipped);
    }
}

void PulseDuplexStream::write_silence(std::int64_t frames) {
    while (frames > 0) {
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(frames, static_cast<std::int64_t>(frames_per_block_)));
        pa_stream_write(playback_, silence_.data(), chunk * frame_bytes_, nullptr, 0,
                        PA_SEEK_RELATIVE);
        output_frames_ += static_cast<std::int64_t>(chunk);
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
