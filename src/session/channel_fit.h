// Shaping a captured block to the output stream's block, for the output-only
// stream whose input comes from a capture ring rather than the stream itself.
#pragma once

#include <optional>

#include "engine/audio_block.h"

namespace velmora {

// Writes `captured` into `out`, shaped to out.frames × out.channels: missing
// frames are silence at the end, extra frames are dropped; a mono block goes to
// both channels of a stereo output, a stereo block is averaged into a mono
// output, and any other mismatch copies the channels both have and leaves the
// rest silent. An absent or empty block gives silence. Allocates nothing.
void fit_captured_block(std::optional<ConstAudioView> captured, AudioView out);

}  // namespace velmora
