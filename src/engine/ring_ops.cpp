/*
 * Treats an AudioBlock as a circular store whose write position the caller keeps: ring_write
 * returns the next position, which goes into the following write and marks where an oldest-first
 * copy starts. Every transfer is split into at most two straight runs, one up to the end of the
 * ring and one from frame 0.
 */
#include "engine/ring_ops.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/block_ops.h"

namespace velmora {

namespace {

// Writes `count` frames of data (from frame data_first) to ring frames
// ring_first onwards; a one-channel block goes to every ring channel.
void put_frames(ConstAudioView data, std::size_t data_first, AudioBlock& ring,
                std::size_t ring_first, std::size_t count) {
    AudioView target = ring.view();
    if (data.channels == target.channels) {
        copy_frames(data, data_first, target, ring_first, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::fill_n(target.frame(ring_first + i), target.channels, *data.frame(data_first + i));
    }
}

}  // namespace

std::size_t ring_write(AudioBlock& ring, std::size_t write_pos, ConstAudioView data) {
    const std::size_t length = ring.frames();
    if (length == 0) {
        throw std::invalid_argument("ring has no frames");
    }
    // All the checks come before the first copy, so a rejected block leaves the ring untouched.
    if (data.channels != ring.channels() && data.channels != 1) {
        throw std::invalid_argument("a block of " + std::to_string(data.channels) +
                                    " channels does not fit a ring of " +
                                    std::to_string(ring.channels()) + " channels");
    }
    if (write_pos >= length) {
        throw std::out_of_range("ring write position " + std::to_string(write_pos) +
                                " outside a ring of " + std::to_string(length) + " frames");
    }
    std::size_t first = 0;
    std::size_t count = data.frames;
    if (count > length) {
        // Everything before the last ring-length frames would be overwritten anyway.
        first = count - length;
        // The position moves past the skipped frames so that the result matches a frame-by-frame
        // write. With length 8, position 6 and 11 frames, 3 are skipped, writing starts at 1 and
        // the returned position is 1, just as (6 + 11) mod 8.
        write_pos = (write_pos + first) % length;
        count = length;
    }
    const std::size_t up_to_end = std::min(count, length - write_pos);
    put_frames(data, first, ring, write_pos, up_to_end);
    put_frames(data, first + up_to_end, ring, 0, count - up_to_end);
    return (write_pos + count) % length;
}

ConstAudioView ring_read(const AudioBlock& ring, std::size_t read_pos, std::size_t count,
                         std::size_t channels, std::vector<float>& scratch) {
    const std::size_t length = ring.frames();
    // The view returned here shares the ring's memory, so a later write to the ring can change
    // what it shows.
    if (read_pos + count <= length && ring.channels() == channels) {
        return {ring.data() + read_pos * channels, count, channels};
    }
    const std::size_t needed = count * channels;
    if (scratch.size() < needed) {
        scratch.resize(needed);
    }
    // Scratch is reused and copy_frames leaves extra channels alone, so old samples would be heard
    // without this clearing.
    std::fill_n(scratch.data(), needed, 0.0f);
    AudioView chunk{scratch.data(), count, channels};
    if (read_pos < length) {
        // With length 8, position 6 and count 5, two frames come from the end and three from the
        // start.
        const std::size_t up_to_end = std::min(count, length - read_pos);
        copy_frames(ring.view(), read_pos, chunk, 0, up_to_end);
        copy_frames(ring.view(), 0, chunk, up_to_end, std::min(count - up_to_end, length));
    }
    return chunk;
}

void copy_ring_oldest_first(const AudioBlock& ring, std::size_t write_pos, AudioBlock& dest) {
    const std::size_t length = ring.frames();
    // The zero test avoids a modulo by zero. With length 8 and position 3, frames 3 to 7 come
    // first, then 0 to 2.
    const std::size_t start = length == 0 ? 0 : write_pos % length;
    AudioView target = dest.view();
    copy_frames(ring.view(), start, target, 0, length - start);
    copy_frames(ring.view(), 0, target, length - start, start);
}

}  // namespace velmora
