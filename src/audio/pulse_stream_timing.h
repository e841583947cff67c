// What the sound server says about a stream, in the stream's frames: the
// buffer attributes asked for and granted, and its timing reports read as
// positions.
#pragma once

#include <pulse/def.h>
#include <pulse/stream.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/latency_guard.h"

namespace velmora {

// The record stream: one block per fragment, so the read callback comes once a
// block. The playback stream: `target_blocks` queued in the server, a request
// per block, no prebuffering.
pa_buffer_attr record_buffer_attr(std::uint32_t block_bytes);
pa_buffer_attr playback_buffer_attr(std::uint32_t block_bytes, std::uint32_t target_blocks);
// Logs what the server granted the streams; no record stream: output only.
void log_granted_attributes(pa_stream* record, pa_stream* playback, std::size_t frame_bytes,
                            std::size_t frames_per_block);

// The report of where the device is in the stream: the record stream's write
// index (what the server has put in our buffer) and the source's latency, or the
// playback stream's read index and the sink's latency. None when the server
// marks that index as not known.
std::optional<StreamTimingReport> timing_report(const pa_timing_info& timing,
                                                StreamClock::Side side, std::int64_t frame_bytes,
                                                int sample_rate);

// The stream's own index that our count of frames runs on: the record stream's
// read index (what we have taken) or the playback stream's write index (what we
// have written). None when the server marks it as not known.
std::optional<std::int64_t> own_index_frames(const pa_timing_info& timing, StreamClock::Side side,
                                             std::int64_t frame_bytes);

}  // namespace velmora
