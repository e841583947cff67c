/*
 * Captures the audio of one process tree, or of everything outside it, by recording each matching
 * sink-input through a monitor stream of its own and mixing the results into 16-bit packets.
 * Sink-input listings and events decide which monitors open; their reads and a timer feed the
 * mixer, whose output waits in a queue for the capture thread. The order is begin(), then
 * initialize() once, then start() when the context is ready. Streams and mixer are touched under
 * the connection's lock, which loop callbacks already hold; the packet queue and the event have a
 * mutex of their own.
 */
#include "platform/pulse_loopback_session.h"

#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/process_table.h"
#include "platform/sound_server_streams.h"

namespace velmora::platform {
namespace {

// Small fragments keep the capture's own latency low.
constexpr pa_usec_t FRAGMENT_USEC = 10 * PA_USEC_PER_MSEC;
// Flushes the mix when a stream has gone quiet; shorter than the grace time.
constexpr pa_usec_t MIX_TICK_USEC = 20 * PA_USEC_PER_MSEC;
// Packets the capture thread has not collected are dropped beyond this.
constexpr std::size_t MAX_QUEUED_SECONDS = 1;

}  // namespace

PulseLoopbackSession::PulseLoopbackSession(std::uint32_t pid, bool include_tree)
    : pid_(pid), include_tree_(include_tree) {}

std::shared_ptr<PulseLoopbackSession> PulseLoopbackSession::create(std::uint32_t pid,
                                                                   bool include_tree) {
    return std::shared_ptr<PulseLoopbackSession>(
        new PulseLoopbackSession(pid, include_tree), [](PulseLoopbackSession* session) {
            // The last owner may let go inside a loop callback that is still using the session.
            // The delete then moves to another thread, where the destructor's Lock waits until
            // that callback has returned and the loop has released its lock.
            if (session->connection_.in_loop_thread()) {
                std::thread([session] { delete session; }).detach();
            } else {
                delete session;
            }
        });
}

PulseLoopbackSession::~PulseLoopbackSession() {
    // Streams and timer hold raw pointers into this session, so they are freed under the lock,
    // before the members are destroyed. The lock itself ends with this body, while the connection
    // still exists.
    PulseConnection::Lock lock(connection_);
    close_all();
    if (timer_) {
        pa_threaded_mainloop_get_api(connection_.mainloop())->time_free(timer_);
        timer_ = nullptr;
    }
}

bool PulseLoopbackSession::begin(std::function<void(ResultCode)> on_ready) {
    // Handler and listener are in place before connecting, because the first state changes can
    // arrive on this thread inside begin_connect().
    on_ready_ = std::move(on_ready);
    connection_.set_state_listener([this](pa_context_state_t state) { on_context_state(state); });
    return connection_.begin_connect("Velmora loopback capture");
}

void PulseLoopbackSession::on_context_state(pa_context_state_t state) {
    // on_ready_ is called at most once: ready_reported_ separates a connection that never came up,
    // which reports a failure, from one lost later, which only marks the session lost.
    if (state == PA_CONTEXT_READY && !ready_reported_) {
        ready_reported_ = true;
        // Include mode needs a process to follow; a pid that does not run is
        // refused here rather than captured as endless silence.
        const bool target_runs = !include_tree_ || process_exe_name(pid_).has_value();
        // Taken out first: the call may let go of the last owner of the handler.
        const auto ready = std::exchange(on_ready_, nullptr);
        ready(target_runs ? S_OK : E_INVALIDARG);
        return;
    }
    if (!PA_CONTEXT_IS_GOOD(state)) {
        if (!ready_reported_) {
            ready_reported_ = true;
            const auto ready = std::exchange(on_ready_, nullptr);
            ready(AUDCLNT_E_SERVICE_NOT_RUNNING);
        }
        mark_lost();
    }
}

bool PulseLoopbackSession::initialized() const {
    PulseConnection::Lock lock(connection_);
    return format_.has_value();
}

ResultCode PulseLoopbackSession::initialize(const WaveFormat& format) {
    // Only packed 16-bit PCM passes, as that is what the mixer emits: two channels need a
    // block_align of 4. The upper limits are those libpulse sets for a sample specification.
    if (format.format_tag != WAVE_FORMAT_PCM || format.bits_per_sample != 16 ||
        format.channels == 0 || format.channels > PA_CHANNELS_MAX || format.samples_per_sec == 0 ||
        format.samples_per_sec > PA_RATE_MAX || format.block_align != format.channels * 2) {
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    PulseConnection::Lock lock(connection_);
    // The format is fixed once set, because open monitors, the mixer and the queued packets all
    // count their frames by its channel number.
    if (format_) {
        return AUDCLNT_E_ALREADY_INITIALIZED;
    }
    format_ = format;
    mixer_ = std::make_unique<LoopbackMixer>(format.channels, format.samples_per_sec);
    return S_OK;
}

void PulseLoopbackSession::set_event(std::shared_ptr<CaptureEvent> event) {
    // publish_mix() and mark_lost() copy the event under this same mutex on the loop thread, so it
    // can be replaced while capture runs.
    std::lock_guard<std::mutex> guard(packets_mutex_);
    event_ = std::move(event);
}

ResultCode PulseLoopbackSession::start() {
    PulseConnection::Lock lock(connection_);
    if (!format_) {
        return AUDCLNT_E_NOT_INITIALIZED;
    }
    pa_context* context = connection_.context();
    if (lost_ || !context || pa_context_get_state(context) != PA_CONTEXT_READY) {
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (running_) {
        return S_OK;
    }
    // Set before the requests go out, since the callbacks drop what they receive while this is
    // false.
    running_ = true;
    pa_context_set_subscribe_callback(context, &PulseLoopbackSession::on_subscription, this);
    // Subscribing before listing leaves no gap: a sink-input that appears in between comes as an
    // event. One reported both ways is opened once, because on_sink_input() skips an index that
    // already has a monitor.
    if (pa_operation* op =
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    if (pa_operation* op = pa_context_get_sink_input_info_list(
            context, &PulseLoopbackSession::on_sink_input, this)) {
        pa_operation_unref(op);
    } else {
        // Without this reset a later start() would take the session for running and return S_OK
        // with nothing listed.
        running_ = false;
        return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    arm_timer();
    return S_OK;
}

ResultCode PulseLoopbackSession::stop() {
    PulseConnection::Lock lock(connection_);
    // The timer is kept: its next tick sees the flag, does nothing and is not armed again, and a
    // later start() reuses it. Packets already queued can still be fetched.
    running_ = false;
    close_all();
    return S_OK;
}

void PulseLoopbackSession::arm_timer() {
    const pa_usec_t when = pa_rtclock_now() + MIX_TICK_USEC;
    // A time event fires once per setting, so each tick sets it again. One event object is reused
    // for the whole life of the session.
    if (timer_) {
        pa_context_rttime_restart(connection_.context(), timer_, when);
    } else {
        timer_ = pa_context_rttime_new(connection_.context(), when,
                                       &PulseLoopbackSession::on_mix_timer, this);
    }
}

void PulseLoopbackSession::on_mix_timer(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                        void* self) {
    auto* session = static_cast<PulseLoopbackSession*>(self);
    if (session->running_) {
        // Reads alone cannot finish the mix: when a stream falls silent, what the others have
        // waiting is released only by a mix() call made after the grace time.
        session->publish_mix();
        session->arm_timer();
    }
}

void PulseLoopbackSession::on_subscription(pa_context* context, pa_subscription_event_type_t type,
                                           std::uint32_t index, void* self) {
    auto* session = static_cast<PulseLoopbackSession*>(self);
    if (!session->running_ ||
        (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            session->close_monitor(index);
            // Forgets the verdict along with the stream, so a later sink-input with this index is
            // judged anew.
            session->passed_over_.erase(index);
            break;
        case PA_SUBSCRIPTION_EVENT_NEW:
        case PA_SUBSCRIPTION_EVENT_CHANGE:
            // A change matters only for a sink-input we do not follow yet, or one
            // whose monitor ended (it moved to another sink).
            if (!session->monitors_.count(index) && !session->passed_over_.count(index)) {
                if (pa_operation* op = pa_context_get_sink_input_info(
                        context, index, &PulseLoopbackSession::on_sink_input, self)) {
                    pa_operation_unref(op);
                }
            }
            break;
        default:
            break;
    }
}

void PulseLoopbackSession::on_sink_input(pa_context*, const pa_sink_input_info* info, int eol,
                                         void* self) {
    auto* session = static_cast<PulseLoopbackSession*>(self);
    if (eol != 0 || info == nullptr || !session->running_ ||
        session->monitors_.count(info->index)) {
        return;
    }
    if (session->wanted(*info)) {
        session->open_monitor(info->index);
    } else {
        // Remembers the refusal, so that the frequent change events of this stream, such as volume
        // changes, do not each cause a query and a scan of /proc.
        session->passed_over_.insert(info->index);
    }
}

bool PulseLoopbackSession::wanted(const pa_sink_input_info& info) const {
    const auto pid = stream_process_id(info.proplist);
    if (!pid) {
        // Nothing ties it to a process: never the chosen application, and never
        // this program (whose streams always carry its id).
        return !include_tree_;
    }
    // The table is read anew for each stream, so children started after the capture began are
    // found. With pid_ 100 and its child 120, a stream of 120 is taken in include mode and left
    // out otherwise; a stream of 300 is the reverse. If pid_ has ended, the tree is empty and
    // nothing counts as inside it.
    const bool in_tree = process_tree(read_process_table(), pid_).count(*pid) > 0;
    return include_tree_ ? in_tree : !in_tree;
}

void PulseLoopbackSession::open_monitor(std::uint32_t sink_input) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, format_->samples_per_sec,
                              static_cast<std::uint8_t>(format_->channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(connection_.context(), "Velmora loopback", &spec, &map);
    if (!stream) {
        return;
    }
    auto monitor = std::make_unique<MonitorStream>();
    monitor->session = this;
    monitor->sink_input = sink_input;
    monitor->stream = stream;
    // Must come before the stream is connected, as it determines what the recording is taken from.
    pa_stream_set_monitor_stream(stream, sink_input);
    // The callbacks get the address of the MonitorStream itself, which stays the same when the
    // unique_ptr moves into the map below.
    pa_stream_set_read_callback(stream, &PulseLoopbackSession::on_stream_read, monitor.get());
    pa_stream_set_state_callback(stream, &PulseLoopbackSession::on_stream_state, monitor.get());
    pa_buffer_attr attributes;
    // All bits set is libpulse's way of leaving a field to the server; only the fragment size is
    // chosen here. At 48000 Hz with two float channels, 10 ms are 480 frames of 8 bytes, so 3840
    // bytes.
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_USEC, &spec));
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    // No source named: a monitor stream records from the monitor of the sink
    // its sink-input plays on, and follows nothing else.
    if (pa_stream_connect_record(stream, nullptr, &attributes, flags) < 0) {
        close_stream(stream);
        return;
    }
    monitors_[sink_input] = std::move(monitor);
}

void PulseLoopbackSession::close_monitor(std::uint32_t sink_input) {
    const auto found = monitors_.find(sink_input);
    if (found == monitors_.end()) {
        return;
    }
    // Closed before the erase, because the stream's callbacks point at the MonitorStream that the
    // erase frees.
    close_stream(found->second->stream);
    monitors_.erase(found);
    if (mixer_) {
        // Otherwise the mixer would go on waiting for the ended stream until its grace time had
        // passed.
        mixer_->remove_source(sink_input);
    }
}

void PulseLoopbackSession::close_all() {
    while (!monitors_.empty()) {
        close_monitor(monitors_.begin()->first);
    }
    passed_over_.clear();
}

void PulseLoopbackSession::on_stream_state(pa_stream* stream, void* data) {
    auto* monitor = static_cast<MonitorStream*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // close_monitor() frees the object behind `monitor`, so nothing may use it after that call.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        // The sink-input ended or moved; a move brings a change event that
        // opens a new monitor on its new sink.
        monitor->session->close_monitor(monitor->sink_input);
    }
}

void PulseLoopbackSession::on_stream_read(pa_stream* stream, std::size_t, void* data) {
    auto* monitor = static_cast<MonitorStream*>(data);
    PulseLoopbackSession* session = monitor->session;
    const std::size_t frame_bytes = session->format_->channels * sizeof(float);
    // One time stamp serves every fragment of this call, as they are all collected at the same
    // moment.
    const auto now = LoopbackMixer::Clock::now();
    const void* bytes = nullptr;
    std::size_t length = 0;
    // A peek that yields no length means the buffer is empty and there is nothing to drop. A null
    // pointer with a length is a hole, which must be dropped like data or the next peek would
    // return it again.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &length) == 0 &&
           length > 0) {
        const std::size_t frames = length / frame_bytes;
        if (bytes != nullptr) {
            session->mixer_->append(monitor->sink_input, static_cast<const float*>(bytes), frames,
                                    now);
        } else {
            // A hole in the stream is silence of that length.
            const std::vector<float> silence(frames * session->format_->channels, 0.0f);
            session->mixer_->append(monitor->sink_input, silence.data(), frames, now);
        }
        pa_stream_drop(stream);
    }
    session->publish_mix();
}

void PulseLoopbackSession::publish_mix() {
    // The buffer is a member so its memory is reused from mix to mix; the queue receives a copy.
    mixed_.clear();
    const std::size_t frames = mixer_->mix(mixed_, LoopbackMixer::Clock::now());
    if (frames == 0) {
        return;
    }
    std::shared_ptr<CaptureEvent> event;
    {
        std::lock_guard<std::mutex> guard(packets_mutex_);
        packets_.push_back(mixed_);
        queued_frames_ += frames;
        const std::size_t limit = MAX_QUEUED_SECONDS * format_->samples_per_sec;
        // Drops the oldest packets first but keeps the newest, even when it alone exceeds the
        // limit. At 48000 Hz with packets of 960 frames, the 51st brings the count to 48960, so
        // one packet goes and 48000 remain.
        while (queued_frames_ > limit && packets_.size() > 1) {
            queued_frames_ -= packets_.front().size() / format_->channels;
            packets_.pop_front();
        }
        event = event_;
    }
    // Signalled after the mutex is released, so the woken capture thread does not run straight
    // into it when it asks for the packet.
    if (event) {
        event->signal();
    }
}

void PulseLoopbackSession::mark_lost() {
    // Set before the signal, so that a capture thread woken by it finds the loss. Packets still
    // queued are handed out first, as both packet calls look at the queue before this flag.
    lost_ = true;
    std::shared_ptr<CaptureEvent> event;
    {
        std::lock_guard<std::mutex> guard(packets_mutex_);
        event = event_;
    }
    if (event) {
        event->signal();
    }
}

ResultCode PulseLoopbackSession::next_packet_size(std::uint32_t* frames) {
    std::lock_guard<std::mutex> guard(packets_mutex_);
    // A queued packet implies that format_ is set, since packets come only from a started session.
    // The size is in frames: 1920 samples in two channels are 960.
    if (!packets_.empty()) {
        *frames = static_cast<std::uint32_t>(packets_.front().size() / format_->channels);
        return S_OK;
    }
    // A lost server shows as a packet that cannot be fetched: the capture
    // thread then ends with the loss instead of waiting for audio forever.
    *frames = lost_ ? 1 : 0;
    return S_OK;
}

ResultCode PulseLoopbackSession::get_buffer(const std::uint8_t** data, std::uint32_t* frames,
                                            std::uint32_t* flags) {
    std::lock_guard<std::mutex> guard(packets_mutex_);
    if (packets_.empty()) {
        return lost_ ? AUDCLNT_E_DEVICE_INVALIDATED : E_FAIL;
    }
    // The packet moves into current_, which keeps the memory behind *data alive until
    // release_buffer() or the next successful get_buffer().
    current_ = std::move(packets_.front());
    packets_.pop_front();
    *frames = static_cast<std::uint32_t>(current_.size() / format_->channels);
    // queued_frames_ has to match the packets still in the queue, or the limit in publish_mix()
    // would drop too much or too little.
    queued_frames_ -= *frames;
    *data = reinterpret_cast<const std::uint8_t*>(current_.data());
    *flags = 0;
    return S_OK;
}

// The frame count is ignored: a packet is always consumed whole, and no part of it returns to the
// queue.
ResultCode PulseLoopbackSession::release_buffer(std::uint32_t) {
    std::lock_guard<std::mutex> guard(packets_mutex_);
    current_.clear();
    return S_OK;
}

}  // namespace velmora::platform
