/*
 * Measures the peak level of one block of audio from a named source, over record streams kept open
 * between calls. read_peak() connects if needed, gets a stream from tap_for(), waits until it is
 * ready, then sets how many frames it wants and waits again. Meanwhile on_read() takes each
 * fragment, lowers that count and signals the waiting call. Public calls take mutex_ first and the
 * connection's lock second, and a tap is closed under that second lock, so no callback can be
 * using it.
 */
#include "audio/pulse_signal_check.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/audio_backend.h"

namespace velmora {

using platform::PulseConnection;

// One running record stream and the check it serves. Touched only under the
// connection's lock: by the loop's read callback and by read_peak().
struct PulseSignalChecks::Tap {
    struct Closer {
        void operator()(pa_stream* stream) const { platform::close_stream(stream); }
    };

    // Not owned. Taps are cleared before connection_ is replaced, so this pointer never outlives
    // its target.
    const PulseConnection* connection = nullptr;
    std::unique_ptr<pa_stream, Closer> stream;
    int sample_rate = 0;
    // The block length the stream was opened with, which set its fragment size; tap_for() reopens
    // the stream for another length.
    int frames = 0;
    // Frames the check under way still takes, and the peak of those taken.
    std::size_t wanted = 0;
    float peak = 0.0f;

    // True while the stream is still connecting as well as when it is ready, so the wait for
    // opening has to test ready() too.
    bool good() const { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())); }
    bool ready() const { return pa_stream_get_state(stream.get()) == PA_STREAM_READY; }
};

namespace {

// Used twice when a check must connect first: once for the connection, then afresh for finding the
// source and opening its stream.
constexpr std::chrono::seconds OPEN_TIMEOUT{2};
// How long past the block's own length the read may take.
constexpr std::chrono::milliseconds READ_MARGIN{500};

struct SourceSearch {
    const std::string* wanted = nullptr;
    std::string server_name;
};

// Called once per source, then once more with eol set. The name must match exactly.
void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* search = static_cast<SourceSearch*>(user);
    if (eol != 0 || info == nullptr || !search->server_name.empty()) {
        return;
    }
    if (info->name != nullptr && *search->wanted == info->name) {
        search->server_name = info->name;
    }
}

void on_state(pa_stream*, void* user) {
    static_cast<PulseSignalChecks::Tap*>(user)->connection->signal();
}

// Every fragment is taken as it arrives, so the server never holds a backlog
// for the stream: what a check sees is what the source delivers after it asked.
void on_read(pa_stream* stream, std::size_t, void* user) {
    auto* tap = static_cast<PulseSignalChecks::Tap*>(user);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // With 480 frames wanted and two fragments of 300, the first gives 300 samples and the
        // second 180; its other 120 are dropped. Between checks wanted is 0, so whole fragments
        // are discarded.
        const std::size_t samples = std::min(bytes / sizeof(float), tap->wanted);
        // Null data with a byte count is a hole in the stream. It counts towards the wanted frames
        // but leaves the peak as it was, and must still be dropped below.
        if (data != nullptr) {
            for (std::size_t i = 0; i < samples; ++i) {
                float sample = 0.0f;
                std::memcpy(&sample, static_cast<const char*>(data) + i * sizeof(float),
                            sizeof sample);
                // The argument order matters: a NaN sample compares false, so std::max keeps the
                // peak so far.
                tap->peak = std::max(tap->peak, std::abs(sample));
            }
        }
        tap->wanted -= samples;
        // Without the drop, the next peek would return the same fragment again.
        pa_stream_drop(stream);
    }
    tap->connection->signal();
}

}  // namespace

PulseSignalChecks::PulseSignalChecks() = default;

PulseSignalChecks::~PulseSignalChecks() {
    release_all();
}

void PulseSignalChecks::close_all_locked() {
    // Without a connection there is no lock to take, and no tap can exist either.
    if (connection_ == nullptr) {
        taps_.clear();
        return;
    }
    PulseConnection::Lock lock(*connection_);
    taps_.clear();
}

void PulseSignalChecks::release_all() {
    std::lock_guard<std::mutex> guard(mutex_);
    close_all_locked();
}

void PulseSignalChecks::release(const std::string& source_name) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = taps_.find(source_name);
    if (found == taps_.end()) {
        return;
    }
    // A tap is only stored once a connection exists, so connection_ is not null here.
    PulseConnection::Lock lock(*connection_);
    taps_.erase(found);
}

std::size_t PulseSignalChecks::open_count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return taps_.size();
}

// With the connection's lock held.
PulseSignalChecks::Tap& PulseSignalChecks::tap_for(const std::string& source_name, int sample_rate,
                                                   int frames,
                                                   PulseConnection::Deadline opened_by) {
    const auto found = taps_.find(source_name);
    if (found != taps_.end()) {
        Tap& tap = *found->second;
        // A change from 480 to 960 frames at the same rate fails this test, so the old stream is
        // closed before its successor opens.
        if (tap.good() && tap.sample_rate == sample_rate && tap.frames == frames) {
            return tap;
        }
        taps_.erase(found);
    }
    pa_context* context = connection_->context();
    SourceSearch search{.wanted = &source_name, .server_name = {}};
    if (!connection_->wait_operation(pa_context_get_source_info_list(context, on_source, &search),
                                     opened_by)) {
        throw AudioError("The sound server did not list its devices.");
    }
    if (search.server_name.empty()) {
        throw AudioError("Device unavailable: " + source_name);
    }

    // One channel makes one sample equal one frame, which on_read() relies on when it counts
    // samples against wanted.
    const pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                              .rate = static_cast<std::uint32_t>(sample_rate),
                              .channels = 1};
    auto tap = std::make_unique<Tap>();
    tap->connection = connection_.get();
    tap->sample_rate = sample_rate;
    tap->frames = frames;
    tap->stream.reset(pa_stream_new(context, "Velmora signal check", &spec, nullptr));
    if (tap->stream == nullptr) {
        throw AudioError("Could not create the signal check stream.");
    }
    // The callbacks get the tap's heap address, which stays the same when the pointer moves into
    // the map below.
    pa_stream_set_state_callback(tap->stream.get(), on_state, tap.get());
    pa_stream_set_read_callback(tap->stream.get(), on_read, tap.get());
    constexpr std::uint32_t SERVER_CHOICE = static_cast<std::uint32_t>(-1);
    // Fragments of one block: a check waits no longer than one block for its
    // audio. That is no shorter than the graph period the server runs anyway.
    const pa_buffer_attr attr{.maxlength = SERVER_CHOICE,
                              .tlength = SERVER_CHOICE,
                              .prebuf = SERVER_CHOICE,
                              .minreq = SERVER_CHOICE,
                              .fragsize = static_cast<std::uint32_t>(frames * sizeof(float))};
    // DONT_MOVE keeps the stream on the named source, so a check cannot end up reading another
    // device.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    // Success only means that connecting has begun; read_peak() waits for the outcome.
    if (pa_stream_connect_record(tap->stream.get(), search.server_name.c_str(), &attr, flags) < 0) {
        throw AudioError("Could not open " + source_name + " for the signal check.");
    }
    Tap& kept = *tap;
    taps_[source_name] = std::move(tap);
    return kept;
}

double PulseSignalChecks::read_peak(const std::string& source_name, int sample_rate, int frames) {
    // Also keeps a zero rate out of the division that gives block_time.
    if (sample_rate <= 0 || frames <= 0) {
        throw AudioError("Invalid stream parameters.");
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (connection_ == nullptr || connection_->is_lost()) {
        // The old streams belong to the old connection, so they must close before it goes.
        close_all_locked();
        connection_.reset();
        auto fresh = std::make_unique<PulseConnection>();
        if (!fresh->connect("Velmora signal check", PulseConnection::Clock::now() + OPEN_TIMEOUT)) {
            throw AudioError("Could not connect to the sound server: " + fresh->error_text());
        }
        // Stored only after a successful connect; after a failure connection_ stays null and the
        // next check tries again.
        connection_ = std::move(fresh);
    }
    const auto opened_by = PulseConnection::Clock::now() + OPEN_TIMEOUT;
    PulseConnection::Lock lock(*connection_);
    Tap& tap = tap_for(source_name, sample_rate, frames, opened_by);
    // A failed stream ends the wait early instead of using up the timeout.
    const bool opened =
        connection_->wait_until(opened_by, [&] { return !tap.good() || tap.ready(); });
    if (!opened || !tap.good()) {
        taps_.erase(source_name);
        throw AudioError("Could not open " + source_name + " for the signal check.");
    }
    // Set only once the stream is ready and with the lock held, so on_read() sees both values
    // change together.
    tap.peak = 0.0f;
    tap.wanted = static_cast<std::size_t>(frames);
    // 480 frames at 48000 Hz give 10000 microseconds, so the read may take 510 ms. The 64-bit cast
    // comes before the multiplication, which would overflow 32 bits from 2148 frames on.
    const auto block_time =
        std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1'000'000 / sample_rate);
    const auto read_by = PulseConnection::Clock::now() + block_time + READ_MARGIN;
    const bool done =
        connection_->wait_until(read_by, [&] { return !tap.good() || tap.wanted == 0; });
    const float peak = tap.peak;
    // After a timeout some frames are still wanted; zero stops later fragments from counting
    // towards this finished check.
    tap.wanted = 0;
    // Tested before done, because a failed stream also makes that wait succeed.
    if (!tap.good()) {
        taps_.erase(source_name);
        throw AudioError("The signal check stream on " + source_name + " failed.");
    }
    // A source that is merely late keeps its stream, and the next check uses it again.
    if (!done) {
        throw AudioError("No audio from " + source_name + " in time.");
    }
    return peak;
}

}  // namespace velmora
