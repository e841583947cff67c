// The signal checks on the sound server: short reads of sources, by the
// server's own names of them, that leave every other stream alone. By name, not
// by description: twins share a description, and a check must read the source
// the stream would open.
//
// Each source checked gets one record stream, opened at its first check and
// kept running until release() or release_all(). On PipeWire every record
// stream that a client opens or closes costs the other clients' playback a
// graph period now and then (measured with plain pacat/parec: one open and
// close every 250 ms put 22 to 34 gaps into 20 s of a player's output, against
// none to two without; one stream kept open for the same 20 s put in one), so
// the checks must not open a stream per read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pulse_connection.h"

namespace velmora {

class PulseSignalChecks {
  public:
    PulseSignalChecks();
    // Closes every stream still open.
    ~PulseSignalChecks();
    PulseSignalChecks(const PulseSignalChecks&) = delete;
    PulseSignalChecks& operator=(const PulseSignalChecks&) = delete;

    // The largest absolute sample of the next `frames` mono float frames at
    // `sample_rate` that the source the server calls `source_name` delivers. The
    // source's stream stays open for the next check. Throws AudioError when
    // the server or the source is not there, or the source cannot be opened or
    // read in time; a stream that failed is closed, so the next check opens it
    // again.
    double read_peak(const std::string& source_name, int sample_rate, int frames);
    // Closes the stream on that source, if one is open.
    void release(const std::string& source_name);
    void release_all();
    // How many sources have a stream open now.
    std::size_t open_count();

    struct Tap;

  private:
    Tap& tap_for(const std::string& source_name, int sample_rate, int frames,
                 platform::PulseConnection::Deadline opened_by);
    void close_all_locked();

    std::mutex mutex_;  // one check at a time; guards everything below
    std::unique_ptr<platform::PulseConnection> connection_;
    std::map<std::string, std::unique_ptr<Tap>> taps_;
};

}  // namespace velmora
