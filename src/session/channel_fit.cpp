#include "session/channel_fit.h"

#include <algorithm>

#include "engine/block_ops.h"

namespace velmora {

void fit_captured_block(std::optional<ConstAudioView> captured, AudioView out) {
    std::fill(out.data, out.data + out.sample_count(), 0.0f);
    if (!captured || captured->data == nullptr || captured->sample_count() == 0) {
        return;
    }
    // The filler playout already maps channels by exactly this rule.
    copy_filler_frames(*captured, 0, out, 0, std::min(captured->frames, out.frames));
}

}  // namespace velmora
