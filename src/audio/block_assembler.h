// Gathers the sound server's input fragments, which come in any size, into the
// complete blocks that the stream callback takes. Sized once; nothing in its
// per-fragment path allocates.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora {

class BlockAssembler {
  public:
    BlockAssembler(std::size_t frames_per_block, std::size_t channels);

    // Copies frames from `input` (frames × channels interleaved samples; null
    // for a gap in the input, which becomes silence) until the block is full.
    // Returns how many frames it took.
    std::size_t append(const float* input, std::size_t frames);

    bool full() const { return filled_ == frames_per_block_; }
    // Frames gathered towards the next block.
    std::size_t filled() const { return filled_; }
    const float* data() const { return samples_.data(); }
    // Starts the next block (after the full one went to the callback).
    void clear() { filled_ = 0; }

  private:
    std::size_t frames_per_block_;
    std::size_t channels_;
    std::size_t filled_ = 0;
    std::vector<float> samples_;
};

}  // namespace velmora
