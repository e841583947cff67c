// The sound-server backend against a private PulseAudio server of each test's
// own (the test may kill it or unload its devices). The streams loop through
// the server: the output goes to the null sink "velmora_out" and the input is
// that sink's monitor, so the callback hears what it played and can time it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/pulse_backend.h"
#include "support/private_sound_server_test_support.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;
constexpr int BLOCK = 1024;

const DeviceRecord* find(const std::vector<DeviceRecord>& devices, const std::string& name) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&name](const DeviceRecord& d) { return d.name == name; });
    return it == devices.end() ? nullptr : &*it;
}

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class PulseBackendTest : public ::testing::Test {
  protected:
    // A stream from `input` to `output` (device descriptions) running `callback`.
    std::unique_ptr<AudioStream> open(const std::string& input, const std::string& output,
                                      StreamCallback callback) {
        const std::vector<DeviceRecord> devices = backend.list_devices();
        const DeviceRecord* in = find(devices, input);
        const DeviceRecord* out = find(devices, output);
        if (in == nullptr || out == nullptr) {
            throw std::runtime_error("test devices not listed");
        }
        return backend.open_duplex({.input_device = *in,
                                    .output_device = *out,
                                    .channels = 2,
                                    .sample_rate = RATE,
                                    .frames_per_block = BLOCK},
                                   std::move(callback));
    }

    // A started stream from velmora_in's monitor to velmora_out that plays
    // silence and counts its callbacks in `calls`.
    std::unique_ptr<AudioStream> start_counted_stream() {
        calls = 0;
        auto stream = open("Monitor of velmora_in", "velmora_out",
                           [this](const float*, float* out, std::size_t n, const StreamStatus&) {
                               std::fill(out, out + 2 * n, 0.0f);
                               ++calls;
                           });
        stream->start();
        return stream;
    }

    // The sink velmora_in, its monitor that hears what plays there, and the
    // monitor of the other sink, which hears nothing of it.
    struct SignalCheckDevices {
        DeviceRecord sink;
        DeviceRecord heard;
        DeviceRecord quiet;
    };
    SignalCheckDevices signal_check_devices() {
        const std::vector<DeviceRecord> devices = backend.list_devices();
        const DeviceRecord* sink = find(devices, "velmora_in");
        const DeviceRecord* heard = find(devices, "Monitor of velmora_in");
        const DeviceRecord* quiet = find(devices, "Monitor of velmora_out");
        if (sink == nullptr || heard == nullptr || quiet == nullptr) {
            throw std::runtime_error("test devices not listed");
        }
        return {*sink, *heard, *quiet};
    }

    // Whether the callbacks run, once the server delivers.
    bool callbacks_run() {
        return wait_for([this] { return calls.load() > 10; }, 3000ms);
    }

    // Whether no callback runs for a while.
    bool callbacks_stopped() {
        const int seen = calls.load();
        std::this_thread::sleep_for(300ms);
        return calls.load() == seen;
    }

    testing::PrivateSoundServer server;
    PulseBackend backend;
    std::atomic<int> calls{0};
};

TEST_F(PulseBackendTest, ListsTheServersDevicesByDescriptionWithTheirChannels) {
    const std::vector<DeviceRecord> devices = backend.list_devices();
    const DeviceRecord* monitor = find(devices, "Monitor of velmora_in");
    const DeviceRecord* sink = find(devices, "velmora_out");
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(monitor->max_input_channels, 2);
    EXPECT_EQ(monitor->max_output_channels, 0);
    EXPECT_EQ(sink->max_input_channels, 0);
    EXPECT_EQ(sink->max_output_channels, 2);
    EXPECT_EQ(monitor->hostapi, sink->hostapi);
    EXPECT_LT(monitor->index, sink->index) << "sources come before sinks";
    EXPECT_EQ(backend.device_info(sink->index).name, "velmora_out");
    EXPECT_EQ(backend.default_output_device() >= 0, true);
}

TEST_F(PulseBackendTest, AToneGoesThroughTheServerAndComesBack) {
    std::atomic<std::int64_t> frames{0};
    std::atomic<double> input_rms{0.0};
    double phase = 0.0;
    auto stream = open("Monitor of velmora_out", "velmora_out",
                       [&](const float* in, float* out, std::size_t n, const StreamStatus&) {
                           double sum = 0.0;
                           for (std::size_t i = 0; i < n; ++i) {
                               const auto sample = static_cast<float>(0.5 * std::sin(phase));
                               phase += 2.0 * std::numbers::pi * 1000.0 / RATE;
                               out[2 * i] = out[2 * i + 1] = sample;
                               sum += in[2 * i] * in[2 * i];
                           }
                           input_rms.store(std::sqrt(sum / static_cast<double>(n)));
                           frames += static_cast<std::int64_t>(n);
                       });
    stream->start();
    EXPECT_TRUE(stream->is_active());
    // An idle null sink's monitor may take a moment to deliver its first block.
    ASSERT_TRUE(wait_for([&] { return frames.load() > 0; }, 3000ms));
    const std::int64_t first = frames.load();
    std::this_thread::sleep_for(1500ms);
    EXPECT_NEAR(input_rms.load(), 0.5 / std::sqrt(2.0), 0.02);
    // The callback keeps time with the server's clock.
    EXPECT_NEAR(static_cast<double>(frames.load() - first) / RATE, 1.5, 0.3);
    stream->stop();
    stream->close();
    EXPECT_EQ(stream->lost_reason(), "");
}

// The loopback modes' output-only stream plays into velmora_in, and the signal
// check hears it on that sink's monitor while the other monitor stays silent.
TEST_F(PulseBackendTest, AnOutputOnlyStreamIsHeardByTheSignalCheck) {
    const auto [sink, heard, quiet] = signal_check_devices();
    std::atomic<int> calls{0};
    std::atomic<bool> null_input{true};
    auto stream = backend.open_output(
        {.output_device = sink, .channels = 2, .sample_rate = RATE, .frames_per_block = BLOCK},
        [&](const float* in, float* out, std::size_t n, const StreamStatus&) {
            null_input = null_input && in == nullptr;
            std::fill(out, out + 2 * n, 0.5f);
            ++calls;
        });
    stream->start();
    ASSERT_TRUE(wait_for([&] { return calls.load() > 10; }, 3000ms));
    EXPECT_TRUE(null_input.load());

    EXPECT_NEAR(backend.read_input_peak(heard, RATE, BLOCK), 0.5, 0.01);
    try {
        EXPECT_LT(backend.read_input_peak(quiet, RATE, BLOCK), 0.01);
    } catch (const AudioError&) {
        // An idle null sink's monitor may deliver nothing in time: silent as well.
    }
    DeviceRecord gone = heard;
    gone.name = "Monitor of a sink that is not there";
    gone.server_name = "not_there.monitor";
    EXPECT_THROW(backend.read_input_peak(gone, RATE, BLOCK), AudioError);
    EXPECT_TRUE(stream->is_active()) << "the signal check disturbed the running stream";
    stream->close();
}

// Two interfaces of one make share a description: each is listed under a name
// of its own, its monitor is known as its own, and the signal check reads the
// very source the name stands for.
TEST_F(PulseBackendTest, TwinsAreToldApartAndTheSignalCheckReadsTheOneNamed) {
    for (const char* twin : {"twin_a", "twin_b"}) {
        ASSERT_EQ(
            server
                .pactl({"load-module", "module-null-sink", std::string("sink_name=") + twin,
                        "sink_properties=device.description=Twin", "rate=44100", "channels=2"})
                .exit_code,
            0);
    }
    const std::vector<DeviceRecord> devices = backend.list_devices();
    const DeviceRecord* sink_b = find(devices, "Twin (twin_b)");
    const DeviceRecord* monitor_a = find(devices, "Monitor of Twin (twin_a.monitor)");
    const DeviceRecord* monitor_b = find(devices, "Monitor of Twin (twin_b.monitor)");
    ASSERT_TRUE(sink_b && monitor_a && monitor_b && find(devices, "Twin (twin_a)"));
    EXPECT_EQ(find(devices, "Twin"), nullptr);
    EXPECT_NE(find(devices, "velmora_in"), nullptr) << "a description of its own stays as it was";
    EXPECT_TRUE(feeds_back(*monitor_b, *sink_b));
    EXPECT_FALSE(feeds_back(*monitor_a, *sink_b));
    EXPECT_EQ(backend.device_info(sink_b->index).name, "Twin (twin_b)");

    std::atomic<int> played{0};
    auto stream = backend.open_output(
        {.output_device = *sink_b, .channels = 2, .sample_rate = RATE, .frames_per_block = BLOCK},
        [&](const float*, float* out, std::size_t n, const StreamStatus&) {
            std::fill(out, out + 2 * n, 0.5f);
            ++played;
        });
    stream->start();
    ASSERT_TRUE(wait_for([&] { return played.load() > 10; }, 3000ms));
    EXPECT_NEAR(backend.read_input_peak(*monitor_b, RATE, BLOCK), 0.5, 0.01);
    try {
        EXPECT_LT(backend.read_input_peak(*monitor_a, RATE, BLOCK), 0.01);
    } catch (const AudioError&) {
        // An idle null sink's monitor may deliver nothing in time: silent as well.
    }
    stream->close();
}

// The signal check keeps one stream per source between reads, hears what the
// source plays at the time of each read rather than what it kept from before,
// and closes the streams when the checks end.
TEST_F(PulseBackendTest, TheSignalCheckKeepsOneStreamPerSourceUntilTheChecksEnd) {
    const auto [sink, heard, quiet] = signal_check_devices();
    std::atomic<float> level{0.5f};
    auto stream = backend.open_output(
        {.output_device = sink, .channels = 2, .sample_rate = RATE, .frames_per_block = BLOCK},
        [&](const float*, float* out, std::size_t n, const StreamStatus&) {
            std::fill(out, out + 2 * n, level.load());
            ++calls;
        });
    stream->start();
    ASSERT_TRUE(callbacks_run());
    const auto recorders = [this] {
        const std::string list = server.pactl({"list", "short", "source-outputs"}).output;
        return std::count(list.begin(), list.end(), '\n');
    };
    const auto before = recorders();

    for (int read = 0; read < 3; ++read) {
        EXPECT_NEAR(backend.read_input_peak(heard, RATE, BLOCK), 0.5, 0.01) << "read " << read;
        try {
            backend.read_input_peak(quiet, RATE, BLOCK);
        } catch (const AudioError&) {
            // An idle null sink's monitor may deliver nothing in time.
        }
    }
    EXPECT_EQ(recorders(), before + 2) << "one stream per source, kept across reads";

    level = 0.2f;
    // What reached the sink before the change plays out within its latency.
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(backend.read_input_peak(heard, RATE, BLOCK), 0.2, 0.01)
        << "the check heard audio from before it asked";

    backend.end_input_check(heard);
    EXPECT_TRUE(wait_for([&] { return recorders() == before + 1; }, 2000ms));
    backend.end_input_checks();
    EXPECT_TRUE(wait_for([&] { return recorders() == before; }, 2000ms));
    // And a check after the end opens its source again.
    EXPECT_NEAR(backend.read_input_peak(heard, RATE, BLOCK), 0.2, 0.01);
    EXPECT_TRUE(stream->is_active()) << "the signal checks disturbed the running stream";
    stream->close();
}

// Emits a click every half second and times its return through the server:
// the round trip outside the engine, in frames of the input's timeline.
struct ClickTimer {
    static constexpr std::int64_t PERIOD = RATE / 2;
    std::mutex mutex;
    std::vector<std::int64_t> lags;
    std::int64_t position = 0;  // input frames seen by the callback
    std::int64_t emitted = -1;
    std::atomic<bool> stall_next{false};

    void operator()(const float* in, float* out, std::size_t n) {
        if (stall_next.exchange(false)) {
            std::this_thread::sleep_for(400ms);  // the thread is frozen as by SIGSTOP
        }
        std::fill(out, out + 2 * n, 0.0f);
        std::lock_guard<std::mutex> guard(mutex);
        for (std::size_t i = 0; i < n && emitted >= 0; ++i) {
            if (in[2 * i] > 0.5f) {
                lags.push_back(position + static_cast<std::int64_t>(i) - emitted);
                emitted = -1;
            }
        }
        if (position % PERIOD < static_cast<std::int64_t>(n)) {
            out[0] = out[1] = 0.9f;
            emitted = position;
        }
        position += static_cast<std::int64_t>(n);
    }
    std::vector<std::int64_t> taken() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(lags, {});
    }
};

TEST_F(PulseBackendTest, AStalledCallbackDoesNotLengthenTheLatency) {
    ClickTimer timer;
    auto stream = open("Monitor of velmora_out", "velmora_out",
                       [&timer](const float* in, float* out, std::size_t n, const StreamStatus&) {
                           timer(in, out, n);
                       });
    stream->start();
    // An idle null sink delivers its first second late, and the guard settles
    // during the first two seconds: the clicks before then are not counted.
    std::this_thread::sleep_for(2500ms);
    timer.taken();
    std::this_thread::sleep_for(2s);
    const std::vector<std::int64_t> before = timer.taken();
    timer.stall_next = true;
    std::this_thread::sleep_for(3s);
    const std::vector<std::int64_t> after = timer.taken();
    stream->close();

    ASSERT_GE(before.size(), 3u);
    ASSERT_GE(after.size(), 3u);
    const std::int64_t settled = before.back();
    for (std::int64_t lag : before) {
        std::printf("lag before the stall: %.1f ms\n", lag * 1000.0 / RATE);
    }
    for (std::int64_t lag : after) {
        std::printf("lag after the stall:  %.1f ms\n", lag * 1000.0 / RATE);
    }
    // Within a second of the stall the lag is back within a block of its value
    // before (the guard's tolerance), not 400 ms longer.
    const std::int64_t last = after.back();
    EXPECT_LE(std::llabs(last - settled), BLOCK)
        << "before " << settled << " frames, after " << last << " frames";
}

TEST_F(PulseBackendTest, AKilledServerIsALossWithinOneSecondAndTheCallbackStops) {
    auto stream = start_counted_stream();
    ASSERT_TRUE(callbacks_run());
    server.kill();
    const auto killed = Clock::now();
    ASSERT_TRUE(wait_for([&] { return !stream->lost_reason().empty(); }, 1000ms));
    EXPECT_LT(Clock::now() - killed, 1s);
    EXPECT_EQ(stream->lost_reason(), "sound server connection lost");
    EXPECT_FALSE(stream->is_active());
    EXPECT_TRUE(callbacks_stopped());
    stream->stop();  // quiet on a lost stream
    stream->close();
}

TEST_F(PulseBackendTest, ARemovedDeviceIsALossAndTheStreamNeverMoves) {
    struct Case {
        const char* unloaded_sink;
        const char* reason;
        const char* listing;  // where the removed device's stream would show up if moved
    };
    for (const Case& c : {Case{"velmora_in", "input device removed", "source-outputs"},
                          Case{"velmora_out", "output device removed", "sink-inputs"}}) {
        SCOPED_TRACE(c.unloaded_sink);
        auto stream = start_counted_stream();
        ASSERT_TRUE(callbacks_run());
        const auto module = server.module_of(c.unloaded_sink);
        ASSERT_TRUE(module.has_value());
        ASSERT_EQ(server.pactl({"unload-module", *module}).exit_code, 0);
        // The stream dies just before the removal is announced, which then
        // replaces the vaguer reason.
        EXPECT_TRUE(wait_for([&] { return stream->lost_reason() == c.reason; }, 1000ms))
            << stream->lost_reason();
        // Not moved to another device: no more audio, and the stream is gone from the server.
        EXPECT_TRUE(callbacks_stopped());
        const std::string streams = server.pactl({"list", c.listing}).output;
        EXPECT_EQ(streams.find("Velmora"), std::string::npos) << streams;
        stream->close();
        server.kill();
        server.start();
    }
}

}  // namespace
}  // namespace velmora
