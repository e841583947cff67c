// The signal check on the sound server: one short read of a source, by the
// server's own name of it, without disturbing any other stream.
#pragma once

#include <string>

#include "platform/pulse_connection.h"

namespace velmora {

// Records one block of `frames` mono float frames at `sample_rate` from the
// source the server calls `source_name` and returns its largest absolute sample.
// Call without the connection's lock. Throws AudioError when the source is
// not there, or cannot be opened or read in time.
double read_source_peak(platform::PulseConnection& connection, const std::string& source_name,
                        int sample_rate, int frames);

}  // namespace velmora
