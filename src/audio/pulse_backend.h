// The audio backend on a PulseAudio-protocol sound server (PulseAudio, or
// PipeWire with pipewire-pulse): the server's sources and sinks by their
// listed names, and duplex streams made of a record and a playback stream
// that never move to another device.
#pragma once

#include <memory>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/pulse_signal_check.h"
#include "audio/server_device_list.h"
#include "platform/pulse_connection.h"

namespace velmora {

class PulseBackend : public AudioBackend {
  public:
    PulseBackend();  // throws AudioError when no server answers
    ~PulseBackend() override;
    PulseBackend(const PulseBackend&) = delete;
    PulseBackend& operator=(const PulseBackend&) = delete;

    std::vector<DeviceRecord> list_devices() override;
    DeviceRecord device_info(int index) override;
    int default_output_device() override;
    std::unique_ptr<AudioStream> open_duplex(const DuplexStreamRequest& request,
                                             StreamCallback callback) override;
    std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request,
                                             StreamCallback callback) override;
    // Finds the source by its server name on a connection of the signal
    // monitor's own: the GUI thread's scans and streams are never touched.
    // The source's stream stays open until end_input_check(s).
    double read_input_peak(const DeviceRecord& device, int sample_rate, int frames) override;
    void end_input_check(const DeviceRecord& device) override;
    void end_input_checks() override;

  private:
    // The connection for questions, made again after the server went away.
    platform::PulseConnection& connection();
    std::vector<ServerDevice> query_devices();
    const ServerDevice& scanned(int index) const;

    std::unique_ptr<platform::PulseConnection> connection_;
    PulseSignalChecks signal_checks_;
    std::vector<ServerDevice> devices_;  // the last scan, in list order
};

}  // namespace velmora
