/*
 * Translates between the byte counts of the PulseAudio client API and the frames the audio code
 * counts in. Two functions build the buffer request for a stream about to be opened, two read
 * positions out of a pa_timing_info, and the last logs what was granted. The caller can pass one
 * snapshot to both readers to compare the device's position with the stream's own. No state is
 * kept between calls, and positions are divided by `frame_bytes`, which must not be zero.
 */
#include "audio/pulse_stream_timing.h"

#include <pulse/stream.h>
#include <pulse/timeval.h>

#include "support/app_logging.h"

namespace velmora {
namespace {

// All bits set is PulseAudio's value for leaving an attribute to the server.
constexpr std::uint32_t SERVER_CHOICE = static_cast<std::uint32_t>(-1);

}  // namespace

pa_buffer_attr record_buffer_attr(std::uint32_t block_bytes) {
    return {.maxlength = SERVER_CHOICE,
            .tlength = SERVER_CHOICE,
            .prebuf = SERVER_CHOICE,
            .minreq = SERVER_CHOICE,
            .fragsize = block_bytes};
}

// With 2048-byte blocks and `target_blocks` 3, the target is 6144 bytes, requested 2048 at a time.
pa_buffer_attr playback_buffer_attr(std::uint32_t block_bytes, std::uint32_t target_blocks) {
    // No prebuffering: an underrun does not stop the stream, so the output keeps
    // its place in time. What arrives too late for its place is left unplayed
    // by the server instead of pushing all that follows later.
    return {.maxlength = SERVER_CHOICE,
            .tlength = target_blocks * block_bytes,
            .prebuf = 0,
            .minreq = block_bytes,
            .fragsize = SERVER_CHOICE};
}

std::optional<StreamTimingReport> timing_report(const pa_timing_info& timing,
                                                StreamClock::Side side, std::int64_t frame_bytes,
                                                int sample_rate) {
    const bool capture = side == StreamClock::Side::CAPTURE;
    // Only the index used below is tested: a corrupt index on the other side does not spoil this
    // report.
    if (capture ? timing.write_index_corrupt : timing.read_index_corrupt) {
        return std::nullopt;
    }
    const pa_usec_t device_usec = capture ? timing.source_usec : timing.sink_usec;
    // Multiplying in 64 bits before dividing keeps the precision: 10,000 µs at 48,000 Hz gives 480
    // frames, with any fraction cut off.
    return StreamTimingReport{
        .index_frames = (capture ? timing.write_index : timing.read_index) / frame_bytes,
        .device_frames = static_cast<std::int64_t>(device_usec) * sample_rate / 1'000'000,
        .timestamp_usec = static_cast<std::int64_t>(pa_timeval_load(&timing.timestamp))};
}

std::optional<std::int64_t> own_index_frames(const pa_timing_info& timing, StreamClock::Side side,
                                             std::int64_t frame_bytes) {
    // The opposite index to the one timing_report() picks for the same side, so either function
    // can return none while the other has a value.
    if (side == StreamClock::Side::CAPTURE) {
        if (timing.read_index_corrupt) {
            return std::nullopt;
        }
        return timing.read_index / frame_bytes;
    }
    if (timing.write_index_corrupt) {
        return std::nullopt;
    }
    return timing.write_index / frame_bytes;
}

void log_granted_attributes(pa_stream* record, pa_stream* playback, std::size_t frame_bytes,
                            std::size_t frames_per_block) {
    // Null while the stream is not ready; then nothing is logged.
    const pa_buffer_attr* out = pa_stream_get_buffer_attr(playback);
    if (out == nullptr) {
        return;
    }
    const auto frames = [frame_bytes](std::uint32_t bytes) { return bytes / frame_bytes; };
    if (record == nullptr) {
        app_log().info(
            "Sound server output stream on %s: target %s frames, prebuffer %s, request %s "
            "(buffer %s); block %s frames",
            pa_stream_get_device_name(playback), frames(out->tlength), frames(out->prebuf),
            frames(out->minreq), frames(out->maxlength), frames_per_block);
        return;
    }
    const pa_buffer_attr* in = pa_stream_get_buffer_attr(record);
    if (in == nullptr) {
        return;
    }
    app_log().info(
        "Sound server streams on %s -> %s: input fragment %s frames (buffer %s); output target "
        "%s frames, prebuffer %s, request %s (buffer %s); block %s frames",
        pa_stream_get_device_name(record), pa_stream_get_device_name(playback),
        frames(in->fragsize), frames(in->maxlength), frames(out->tlength), frames(out->prebuf),
        frames(out->minreq), frames(out->maxlength), frames_per_block);
}

}  // namespace velmora
