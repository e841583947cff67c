// Decoding a filler file with FFmpeg: the first audio stream, resampled to
// signed 16-bit samples at SAMPLE_RATE, mono or stereo, as float samples
// (the 16-bit value divided by 32768).
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/audio_block.h"

namespace velmora {

// Any failure of a decode; what() is the text shown to the user.
struct FillerDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The filler's channel count for a stream of `stream_channels` (0 before any
// stream): 1 for a mono stream, else 2.
int filler_channels_for(int stream_channels);

// The longest filler kept, in frames: the longest delay. Whatever plays past
// the delay length would push live input out of the delay line unheard, and the
// cap keeps an hours-long file from filling memory or holding the GUI for long.
std::size_t filler_frame_cap();

// The delay length of a filler of `frames` frames: its length, at most MAX_DELAY_SECONDS.
double filler_delay_seconds(std::size_t frames);

// The shortest filler, in frames: one whose delay the engine can hold exactly.
std::size_t min_filler_frames();

// Why a filler of `frames` frames cannot be used, for the "Failed to load
// filler audio file" box; none when it can.
std::optional<std::string> filler_length_refusal(std::size_t frames);

// Decodes at most `max_frames` frames of `path`. Only the local file itself is
// read: no other protocol, and no further file or URL that the file refers to.
// Throws FillerDecodeError (not a regular file, not decodable, no audio
// stream, nothing decoded: "Could not decode or resample any audio from the file.").
AudioBlock decode_filler(const std::string& path, int channels, std::size_t max_frames);

}  // namespace velmora
