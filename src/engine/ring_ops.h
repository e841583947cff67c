// Ring arithmetic on an AudioBlock used as a ring: appending a block at the
// write position with wrap-around, reading frames behind it, and copying the
// whole ring oldest frame first. The engine's lock is the caller's business.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/audio_block.h"

namespace velmora {

// Appends `data` at `write_pos` and returns the ring's new write position
// ((write_pos + frames) mod ring length). `data` has the ring's channel count
// or one channel, which is written to every channel. Throws
// std::invalid_argument (nothing written) for another channel count or a ring
// without frames, std::out_of_range for a position outside the ring. Of data
// longer than the ring only the last ring-length frames stay, as if it had
// been written frame by frame.
std::size_t ring_write(AudioBlock& ring, std::size_t write_pos, ConstAudioView data);

// Reads `count` frames starting at ring frame `read_pos` (< ring length),
// wrapping once to frame 0, as `channels` channels. A read that neither wraps
// nor changes the channel count is a view of the ring itself; otherwise the
// frames are copied into `scratch` (grown when too small): missing frames and
// channels are silent, surplus ring channels are dropped.
ConstAudioView ring_read(const AudioBlock& ring, std::size_t read_pos, std::size_t count,
                         std::size_t channels, std::vector<float>& scratch);

// Copies the whole ring into `dest` (same shape), starting with the frame at
// `write_pos`, which is the oldest once the ring has been filled.
void copy_ring_oldest_first(const AudioBlock& ring, std::size_t write_pos, AudioBlock& dest);

}  // namespace velmora
