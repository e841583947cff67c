// The real audio library: PortAudio, initialised once for the backend's life
// (so devices plugged in later are seen at the next start of the program).
#pragma once

#include <optional>

#include "audio/audio_backend.h"
#include "audio/sound_server_channels.h"

namespace velmora {

class PortAudioBackend : public AudioBackend {
  public:
    PortAudioBackend();  // throws AudioError when the library cannot start
    ~PortAudioBackend() override;
    PortAudioBackend(const PortAudioBackend&) = delete;
    PortAudioBackend& operator=(const PortAudioBackend&) = delete;

    std::vector<DeviceRecord> list_devices() override;
    DeviceRecord device_info(int index) override;
    int default_output_device() override;
    std::unique_ptr<AudioStream> open_duplex(const DuplexStreamRequest& request,
                                             StreamCallback callback) override;
    std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request,
                                             StreamCallback callback) override;
    double read_input_peak(const DeviceRecord& device, int sample_rate, int frames) override;

  private:
    DeviceRecord describe(int index);

    // The sound server's channel counts, asked once per device scan.
    std::optional<ServerChannels> server_channels_;
    bool server_asked_ = false;
};

}  // namespace velmora
