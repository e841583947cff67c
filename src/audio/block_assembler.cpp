/*
 * Fills one fixed block from fragments of any size, tracking how many frames are in it.
 */
#include "audio/block_assembler.h"

#include <algorithm>
#include <cstring>

namespace velmora {

BlockAssembler::BlockAssembler(std::size_t frames_per_block, std::size_t channels)
    : frames_per_block_(frames_per_block),
      channels_(channels),
      samples_(frames_per_block * channels, 0.0f) {}

std::size_t BlockAssembler::append(const float* input, std::size_t frames) {
    // With blocks of 480 and 400 gathered, a fragment of 200 gives 80; the caller offers the other
    // 120 after clear().
    const std::size_t taken = std::min(frames, frames_per_block_ - filled_);
    float* target = samples_.data() + filled_ * channels_;
    const std::size_t bytes = taken * channels_ * sizeof(float);
    if (input != nullptr) {
        std::memcpy(target, input, bytes);
    } else {
        std::memset(target, 0, bytes);
    }
    filled_ += taken;
    return taken;
}

}  // namespace velmora
