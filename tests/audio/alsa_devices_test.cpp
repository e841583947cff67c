// The PortAudio backend against an ALSA configuration of the test's own, in a
// session without a sound server: plugin devices with known channels, and one
// that fails to open so that ALSA has something to say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/alsa_device_channels.h"
#include "audio/portaudio_backend.h"
#include "support/log_capture_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {
// libasound loads and unloads its plugins as devices are opened and closed;
// what a plugin keeps until exit loses its stack when it is unloaded, so the
// leak checker can neither attribute nor suppress it. The backend's own
// allocations are leak-checked by the other audio suites.
const struct AlsaPluginLeaksUnchecked {
    AlsaPluginLeaksUnchecked() { __lsan_disable(); }
} alsa_plugin_leaks_unchecked;
}  // namespace
#endif

namespace velmora {
namespace {

using testing::LogCapture;

// Each test runs in a process of its own with a fresh HOME, so ALSA reads this
// file when the backend first starts the library.
void write_alsa_config() {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::ofstream(std::filesystem::path(home) / ".asoundrc") << R"(
pcm.velmora_stereo {
    type plug
    slave { pcm { type null } channels 2 }
}
pcm.velmora_six {
    type plug
    slave { pcm { type null } channels 6 }
}
pcm.velmora_any { type null }
pcm.velmora_broken {
    type plug
    slave.pcm "velmora_missing"
}
)";
}

// Everything written to the process's standard error (file descriptor 2, where
// C libraries print) while it lives.
class StandardErrorCapture {
  public:
    StandardErrorCapture() : path_(std::filesystem::temp_directory_path() / "stderr-capture.txt") {
        saved_ = dup(STDERR_FILENO);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StandardErrorCapture() { restore(); }

    std::string text() {
        restore();
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

const DeviceRecord* find(const std::vector<DeviceRecord>& devices, const std::string& name) {
    for (const DeviceRecord& device : devices) {
        if (device.name == name && device.hostapi_name == "ALSA") {
            return &device;
        }
    }
    return nullptr;
}

TEST(AlsaDevices, PluginDevicesReportTheChannelsTheirSlaveCarries) {
    write_alsa_config();
    PortAudioBackend backend;
    const std::vector<DeviceRecord> devices = backend.list_devices();
    struct Case {
        const char* name;
        int channels;
    };
    const Case cases[] = {{"velmora_stereo", 2}, {"velmora_six", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRecord* device = find(devices, c.name);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->max_input_channels, c.channels);
        EXPECT_EQ(device->max_output_channels, c.channels);
        EXPECT_EQ(backend.device_info(device->index).max_output_channels, c.channels);
    }
    // A device without a fixed slave keeps the library's ceiling: nothing to lower it to.
    const DeviceRecord* any = find(devices, "velmora_any");
    ASSERT_NE(any, nullptr);
    EXPECT_GT(any->max_output_channels, 6);
}

TEST(AlsaDevices, ListingTheDevicesPrintsNothingAndLogsAlsaMessagesAtDebug) {
    write_alsa_config();
    LogCapture log;
    StandardErrorCapture terminal;
    {
        PortAudioBackend backend;
        backend.list_devices();
    }
    EXPECT_EQ(terminal.text(), "");
    const auto alsa = log.matching("ALSA ");
    ASSERT_FALSE(alsa.empty());
    bool names_missing = false;
    for (const auto& entry : alsa) {
        EXPECT_EQ(entry.level, "DEBUG") << entry.message;
        names_missing = names_missing || entry.message.find("velmora_missing") != std::string::npos;
    }
    EXPECT_TRUE(names_missing) << "the broken plug's missing slave is named";
}

TEST(AlsaDevices, OnlyPluginDevicesAreLoweredAndNeverRaised) {
    // Every device reports the library's ceiling of 128 in each direction it has.
    struct Case {
        const char* name;
        bool captures;
        AlsaChannels carried;
        int inputs;
        int outputs;
    };
    const Case cases[] = {
        {"dmix", false, {std::nullopt, 2}, 0, 2},
        {"default", true, {2, 2}, 2, 2},
        {"velmora_six", true, {6, 6}, 6, 6},
        // A probe that could not open keeps the reported counts.
        {"velmora_busy", true, {std::nullopt, std::nullopt}, 128, 128},
        // A slave wider than the ceiling changes nothing.
        {"velmora_wide", true, {256, 256}, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord device;
        device.name = c.name;
        device.hostapi_name = "ALSA";
        device.max_input_channels = c.captures ? 128 : 0;
        device.max_output_channels = 128;
        EXPECT_TRUE(is_alsa_plugin_device(device));
        apply_alsa_channels(device, c.carried);
        EXPECT_EQ(device.max_input_channels, c.inputs);
        EXPECT_EQ(device.max_output_channels, c.outputs);
    }
    DeviceRecord hardware;
    hardware.name = "HDA Intel PCH: ALC892 Analog (hw:0,0)";
    hardware.hostapi_name = "ALSA";
    EXPECT_FALSE(is_alsa_plugin_device(hardware));
    DeviceRecord jack;
    jack.name = "system";
    jack.hostapi_name = "JACK Audio Connection Kit";
    EXPECT_FALSE(is_alsa_plugin_device(jack));
}

}  // namespace
}  // namespace velmora
