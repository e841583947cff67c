// A full-duplex stream on the sound server: a record stream on the chosen
// source and a playback stream on the chosen sink, on a connection (and a
// real-time thread) of its own. The record stream drives it: each complete
// input block goes through the callback and its output is written to the
// playback stream. An output-only stream is the playback stream alone. Neither stream ever follows
// the server to another device; a device that goes away, a failed stream or a lost server is a loss
// that lost_reason() names.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_backend.h"

namespace velmora {

struct PulseStreamDevices {
    std::string source;  // the server's names of the devices; no source: output only
    std::string sink;
};

// Opens the pair, corked; start() lets audio flow. Throws AudioError.
std::unique_ptr<AudioStream> open_pulse_duplex_stream(const PulseStreamDevices& devices,
                                                      const DuplexStreamRequest& request,
                                                      StreamCallback callback);

// An output-only stream on `sink`: the server's requests for output drive the
// callback, which gets a null input. Throws AudioError.
std::unique_ptr<AudioStream> open_pulse_output_stream(const std::string& sink,
                                                      const OutputStreamRequest& request,
                                                      StreamCallback callback);

}  // namespace velmora
