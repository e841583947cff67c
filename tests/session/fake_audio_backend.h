// An audio library for the session and main-window tests: a device list the
// test writes, failures it switches on, and streams whose life the test can
// inspect after the session has let go of them. The test plays the audio thread by calling a
// running stream's callback.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_backend.h"

namespace velmora::testing {

struct FakeStreamRecord {
    DuplexStreamRequest request;
    StreamCallback callback;
    bool output_only = false;  // opened by open_output: the callback gets no input
    bool started = false;
    bool stopped = false;
    bool closed = false;      // close() was called
    bool destroyed = false;   // the session let go of the stream
    std::string lost_reason;  // what the stream reports once the test "kills the server"

    // One block on the "audio thread"; false once the stream is closed or gone.
    bool pump(const std::vector<float>& input, std::vector<float>& output,
              StreamStatus status = {}) {
        if (closed || destroyed) {
            return false;
        }
        const std::size_t frames = input.size() / static_cast<std::size_t>(request.channels);
        output.assign(input.size(), 0.0f);
        callback(output_only ? nullptr : input.data(), output.data(), frames, status);
        return true;
    }
};

// Peaks of the devices that the signal monitor reads, and what it read.
class FakeProbes {
  public:
    void set_peak(int index, double peak) {
        std::lock_guard<std::mutex> guard(mutex_);
        peaks_[index] = peak;
    }
    void fail(int index) {
        std::lock_guard<std::mutex> guard(mutex_);
        failing_.insert(index);
    }
    std::vector<int> probed() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return probed_;
    }
    double read(int index) {
        std::lock_guard<std::mutex> guard(mutex_);
        probed_.push_back(index);
        if (failing_.count(index) != 0) {
            throw AudioError("Device busy");
        }
        const auto found = peaks_.find(index);
        return found == peaks_.end() ? 0.0 : found->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<int, double> peaks_;
    std::set<int> failing_;
    std::vector<int> probed_;
};

struct FakeAudio {
    std::vector<DeviceRecord> devices;
    int default_output = -1;
    bool list_fails = false;
    std::set<int> vanished;  // device_info fails for these indices
    bool open_fails = false;
    bool start_fails = false;
    bool stop_fails = false;
    bool close_fails = false;
    // Called as the window lists the devices and as it opens a stream.
    std::function<void()> on_list;
    std::function<void()> on_open;
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;

    // The signal check's short reads, made on the monitor's thread.
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    void set_peak(int index, double peak) { probes->set_peak(index, peak); }
    void fail_probe(int index) { probes->fail(index); }
    std::vector<int> probed() const { return probes->probed(); }

    std::shared_ptr<FakeStreamRecord> last_stream() const {
        return streams.empty() ? nullptr : streams.back();
    }
    int open_streams() const {
        int open = 0;
        for (const auto& s : streams) {
            open += (s->closed || s->destroyed) ? 0 : 1;
        }
        return open;
    }
};

inline DeviceRecord device(int index, std::string name, int inputs, int outputs, int hostapi = 0) {
    DeviceRecord record;
    record.name = std::move(name);
    record.index = index;
    record.hostapi = hostapi;
    record.hostapi_name = "Fake";
    record.max_input_channels = inputs;
    record.max_output_channels = outputs;
    return record;
}

class FakeAudioBackend : public AudioBackend {
  public:
    explicit FakeAudioBackend(std::shared_ptr<FakeAudio> audio) : audio_(std::move(audio)) {}

    std::vector<DeviceRecord> list_devices() override {
        if (audio_->on_list) {
            audio_->on_list();
        }
        if (audio_->list_fails) {
            throw AudioError("Fake library failure");
        }
        return audio_->devices;
    }
    DeviceRecord device_info(int index) override {
        if (audio_->vanished.count(index) != 0 || index < 0 ||
            index >= static_cast<int>(audio_->devices.size())) {
            throw AudioError("Invalid device");
        }
        return audio_->devices[static_cast<std::size_t>(index)];
    }
    int default_output_device() override { return audio_->default_output; }

    std::unique_ptr<AudioStream> open_duplex(const DuplexStreamRequest& request,
                                             StreamCallback callback) override {
        return open(request, false, std::move(callback));
    }

    std::unique_ptr<AudioStream> open_output(const OutputStreamRequest& request,
                                             StreamCallback callback) override {
        DuplexStreamRequest as_duplex;
        as_duplex.output_device = request.output_device;
        as_duplex.channels = request.channels;
        as_duplex.sample_rate = request.sample_rate;
        as_duplex.frames_per_block = request.frames_per_block;
        return open(as_duplex, true, std::move(callback));
    }

    double read_input_peak(const DeviceRecord& device, int, int) override {
        return audio_->probes->read(device.index);
    }

  private:
    class Stream;

    std::unique_ptr<AudioStream> open(const DuplexStreamRequest& request, bool output_only,
                                      StreamCallback callback) {
        if (audio_->on_open) {
            audio_->on_open();
        }
        if (audio_->open_fails) {
            throw AudioError("Device unavailable");
        }
        auto record = std::make_shared<FakeStreamRecord>();
        record->request = request;
        record->output_only = output_only;
        record->callback = std::move(callback);
        audio_->streams.push_back(record);
        return std::make_unique<Stream>(audio_, record);
    }

    class Stream : public AudioStream {
      public:
        Stream(std::shared_ptr<FakeAudio> audio, std::shared_ptr<FakeStreamRecord> record)
            : audio_(std::move(audio)), record_(std::move(record)) {}
        ~Stream() override { record_->destroyed = true; }
        void start() override {
            if (audio_->start_fails) {
                throw AudioError("Start refused");
            }
            record_->started = true;
        }
        void stop() override {
            // As the real library: a stream that never ran cannot be stopped.
            if (!record_->started) {
                throw AudioError("Stream is stopped");
            }
            if (audio_->stop_fails) {
                throw AudioError("Stop refused");
            }
            record_->stopped = true;
        }
        void close() override {
            record_->closed = true;
            if (audio_->close_fails) {
                throw AudioError("Close refused");
            }
        }
        bool is_active() const override {
            return record_->started && !record_->stopped && !record_->closed;
        }
        std::string lost_reason() const override { return record_->lost_reason; }

      private:
        std::shared_ptr<FakeAudio> audio_;
        std::shared_ptr<FakeStreamRecord> record_;
    };

    std::shared_ptr<FakeAudio> audio_;
};

}  // namespace velmora::testing
