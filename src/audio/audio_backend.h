// The audio library as the main window uses it: the device list, the default
// output device and full-duplex callback streams. PulseBackend (sound server) and
// PortAudioBackend (ALSA hardware, JACK) are the real ones; tests hand the main
// window a fake through the same interface.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/device_record.h"

namespace velmora {

// A failure of the audio library; what() is the library's own text.
struct AudioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The stream status flags that a callback can report.
struct StreamStatus {
    bool input_overflow = false;
    bool input_underflow = false;
    bool output_overflow = false;
    bool output_underflow = false;
    bool priming_output = false;

    bool any() const {
        return input_overflow || input_underflow || output_overflow || output_underflow ||
               priming_output;
    }
};

// The names of the set flags, in a fixed order, separated by ", ".
std::string stream_status_text(const StreamStatus& status);

// One callback per block on the library's real-time thread. `input` holds
// frames × channels interleaved samples (null for an output-only stream),
// `output` frames × channels to be filled.
using StreamCallback = std::function<void(const float* input, float* output, std::size_t frames,
                                          const StreamStatus& status)>;

struct DuplexStreamRequest {
    DeviceRecord input_device;
    DeviceRecord output_device;
    int channels = 0;
    int sample_rate = 0;
    int frames_per_block = 0;
};

// An output-only stream: the loopback modes take their input from a capture.
struct OutputStreamRequest {
    DeviceRecord output_device;
    int channels = 0;
    int sample_rate = 0;
    int frames_per_block = 0;
};

class AudioStream {
  public:
    virtual ~AudioStream() = default;
    virtual void start() = 0;  // throws AudioError
    virtual void stop() = 0;   // throws AudioError
    // Closes the stream. Whether or not the library reports a failure (thrown as
    // AudioError), the callback never runs again once close returns, so what it
    // uses may be freed.
    virtual void close() = 0;
    virtual bool is_active() const = 0;
    // Why the stream stopped delivering audio (the server or one of its devices
    // went away), or empty while it is healthy. Safe from any thread: the GUI
    // thread polls it to show the loss and to reopen the stream.
    virtual std::string lost_reason() const { return {}; }
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    // Every device in the library's order, `index` set. Throws AudioError.
    virtual std::vector<DeviceRecord> list_devices() = 0;
    // The library's current description of one device. Throws AudioError for an
    // index that names no device (one that vanished since the scan).
    virtual DeviceRecord device_info(int index) = 0;
    // Index of the default output device, or -1. Throws AudioError.
    virtual int default_output_device() = 0;
    // Opens (does not start) a stream. Throws AudioError.
    virtual std::unique_ptr<AudioStream> open_duplex(const DuplexStreamRequest& request,
                                                     StreamCallback callback) = 0;
    // Opens (does not start) an output-only stream; its callback gets a null
    // input. Throws AudioError, also from a library that has none.
    virtual std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request,
                                                     StreamCallback callback);
    // The signal check's short read: opens `device` for input alone (one
    // channel, 32-bit float, `sample_rate`, blocks of `frames`), reads one
    // block, stops and closes it, and returns the largest absolute sample
    // (0.0 when nothing was read). Runs on the signal monitor's thread while
    // the GUI thread may open or close the main stream. Throws AudioError when
    // the device cannot be opened, started, read, stopped or closed; a library
    // that cannot do this throws too, so every device reads as silent.
    virtual double read_input_peak(const DeviceRecord& device, int sample_rate, int frames);
    // A library may keep a checked device open between reads while the signal
    // monitor runs (see PulseBackend). These let go of one device, when it
    // became the running stream's input, or of every one, when the monitor
    // stopped. Nothing to do where every read closes its device.
    virtual void end_input_check(const DeviceRecord&) {}
    virtual void end_input_checks() {}
};

}  // namespace velmora
