/*
 * Runs callback streams and short blocking input reads through PortAudio, and describes its
 * devices. An open gives the library the raw address of a CallbackContext and then moves ownership
 * of it into a PortAudioStream. From then on the library's thread enters through trampoline, which
 * runs the owner's callback or writes silence. Closing shuts the context's gate, waits for a
 * running block and only then closes the stream. Channel counts in the device records are adjusted
 * from the sound server's answer where there is one, else from an ALSA probe.
 */
#include "audio/portaudio_backend.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/alsa_device_channels.h"
#include "audio/audio_library_messages.h"

namespace velmora {
namespace {

std::string error_text(PaError error) {
    std::string text = Pa_GetErrorText(error);
    // The general text for this code does not give the cause, so the host API's own message is
    // appended when it has one.
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host != nullptr && host->errorText != nullptr && host->errorText[0] != '\0') {
            text += ": ";
            text += host->errorText;
        }
    }
    return text;
}

// PortAudio's error codes are negative, so a device count or index of zero or more passes as
// success.
void check(PaError error) {
    if (error < 0) {
        throw AudioError(error_text(error));
    }
}

// The signal monitor opens and closes its short streams on its own thread
// while the GUI thread opens, starts, stops and closes the main stream;
// PortAudio does not promise that these calls may overlap, so they take turns.
// Never taken on a callback thread, and never around a blocking read.
std::mutex& library_mutex() {
    static std::mutex mutex;
    return mutex;
}

StreamStatus status_from(PaStreamCallbackFlags flags) {
    return {.input_overflow = (flags & paInputOverflow) != 0,
            .input_underflow = (flags & paInputUnderflow) != 0,
            .output_overflow = (flags & paOutputOverflow) != 0,
            .output_underflow = (flags & paOutputUnderflow) != 0,
            .priming_output = (flags & paPrimingOutput) != 0};
}

// What the library's thread reaches through its user-data pointer. The gate
// lets close() guarantee that the owner's callback never runs again, even when
// the library fails to close and might still call in.
struct CallbackContext {
    StreamCallback callback;
    // Needed to size the silence when the callback does not fill the output.
    std::size_t output_channels = 0;
    std::atomic<bool> enabled{true};
    // Calls now inside trampoline; close() waits for this to reach zero.
    std::atomic<int> running{0};
};

int trampoline(const void* input, void* output, unsigned long frames,
               const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
    auto* context = static_cast<CallbackContext*>(user);
    auto* out = static_cast<float*>(output);
    // Counted before the gate is read, while close() shuts the gate before it reads the count.
    // Whichever comes first, either this call sees the gate shut or close() sees it running; the
    // other order would let a callback slip between the two checks.
    context->running.fetch_add(1);
    bool filled = false;
    if (context->enabled.load()) {
        try {
            context->callback(static_cast<const float*>(input), out, frames, status_from(flags));
            filled = true;
        } catch (...) {
            // An exception must not unwind into the library's C thread.
        }
    }
    // A callback that threw may have written part of the block, so all of it is zeroed: 256 frames
    // of 2 channels are 256 × 2 × 4 = 2048 bytes.
    if (!filled && out != nullptr) {
        std::memset(out, 0, frames * context->output_channels * sizeof(float));
    }
    context->running.fetch_sub(1);
    // The stream goes on after an exception or with the gate shut; ending it is left to stop() and
    // close().
    return paContinue;
}

// Contexts of streams the library failed to close: it may still call into
// them, so they are kept until the process ends.
void abandon(std::unique_ptr<CallbackContext> context) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<CallbackContext>> abandoned;
    std::lock_guard<std::mutex> guard(mutex);
    abandoned.push_back(std::move(context));
}

class PortAudioStream : public AudioStream {
  public:
    // Takes over an open stream. Moving the unique_ptr leaves the context at the address the
    // library already holds.
    PortAudioStream(PaStream* stream, std::unique_ptr<CallbackContext> context)
        : stream_(stream), context_(std::move(context)) {}
    ~PortAudioStream() override {
        try {
            close();
        } catch (...) {
            // Nothing more can be done for a stream the library cannot close.
        }
    }

    void start() override {
        std::lock_guard<std::mutex> guard(library_mutex());
        check(Pa_StartStream(stream_));
    }
    void stop() override {
        std::lock_guard<std::mutex> guard(library_mutex());
        check(Pa_StopStream(stream_));
    }

    void close() override {
        // Lets the destructor call close() again after an explicit close.
        if (stream_ == nullptr) {
            return;
        }
        context_->enabled.store(false);
        // A callback that passed the gate before it closed finishes its block first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The wait is bounded, so a callback that hangs cannot block the closing thread here for
        // more than about two seconds.
        while (context_->running.load() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PaError error = paNoError;
        {
            // Locked after the wait, so the signal monitor's calls are not held up while this
            // thread sleeps.
            std::lock_guard<std::mutex> guard(library_mutex());
            error = Pa_CloseStream(stream_);
        }
        // Cleared before the error is thrown, so neither a second close() nor the destructor hands
        // the same pointer to the library again.
        stream_ = nullptr;
        if (error < 0) {
            // The context must leave this object before the throw; otherwise the destructor would
            // free it while the library may still use it.
            abandon(std::move(context_));
            throw AudioError(error_text(error));
        }
    }

    bool is_active() const override {
        // The library answers 1 for active, 0 for inactive and a negative code on error; the last
        // two both read as inactive.
        return stream_ != nullptr && Pa_IsStreamActive(stream_) == 1;
    }

  private:
    PaStream* stream_;
    std::unique_ptr<CallbackContext> context_;
};

}  // namespace

PortAudioBackend::PortAudioBackend() {
    // Comes first because initialising PortAudio already probes the devices, which is when ALSA
    // and JACK print their messages.
    route_audio_library_messages_to_log();
    // If this throws, the destructor does not run, so Pa_Terminate is not called for an
    // initialisation that failed.
    check(Pa_Initialize());
}

PortAudioBackend::~PortAudioBackend() {
    Pa_Terminate();
}

DeviceRecord PortAudioBackend::describe(int index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr) {
        throw AudioError(error_text(paInvalidDevice));
    }
    DeviceRecord record{.name = info->name ? info->name : "",
                        .index = index,
                        .hostapi = info->hostApi,
                        .hostapi_name = {},
                        .max_input_channels = info->maxInputChannels,
                        .max_output_channels = info->maxOutputChannels,
                        .default_low_input_latency = info->defaultLowInputLatency,
                        .default_low_output_latency = info->defaultLowOutputLatency,
                        .default_high_input_latency = info->defaultHighInputLatency,
                        .default_high_output_latency = info->defaultHighOutputLatency,
                        .default_samplerate = info->defaultSampleRate,
                        .server_name = {},
                        .description = {},
                        .monitor_of = {}};
    if (const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi); host && host->name) {
        record.hostapi_name = host->name;
    }
    if (is_sound_server_device(record)) {
        // The answer is kept for all later devices, and "no answer" is kept too, so one scan
        // queries the server at most once.
        if (!server_asked_) {
            server_channels_ = query_sound_server_channels();
            server_asked_ = true;
        }
        if (server_channels_) {
            apply_sound_server_channels(record, *server_channels_);
            return record;
        }
    }
    // Without a server answering for it, a plugin device carries what its slave does.
    if (is_alsa_plugin_device(record)) {
        apply_alsa_channels(record, probe_alsa_channels(record));
    }
    return record;
}

std::vector<DeviceRecord> PortAudioBackend::list_devices() {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // Must precede the reserve: a negative error code cast to size_t would ask for an enormous
    // vector.
    check(count);
    // A new scan asks the server afresh; device_info() between scans reuses the last answer.
    server_asked_ = false;
    std::vector<DeviceRecord> devices;
    devices.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        devices.push_back(describe(index));
    }
    return devices;
}

DeviceRecord PortAudioBackend::device_info(int index) {
    // An error code in place of the count is negative, so every index is then refused as well.
    if (index < 0 || index >= Pa_GetDeviceCount()) {
        throw AudioError(error_text(paInvalidDevice));
    }
    return describe(index);
}

int PortAudioBackend::default_output_device() {
    const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
    // Tested before check(), since paNoDevice is itself negative and would be thrown as an error.
    if (index == paNoDevice) {
        return -1;
    }
    check(index);
    return index;
}

namespace {

PaStreamParameters float_parameters(int device, int channels, double latency) {
    return PaStreamParameters{.device = device,
                              .channelCount = channels,
                              .sampleFormat = paFloat32,
                              .suggestedLatency = latency,
                              .hostApiSpecificStreamInfo = nullptr};
}

// Opens a callback stream of `channels` on one or both directions; every open
// takes the library lock, as the signal check's short reads do.
std::unique_ptr<AudioStream> open_callback_stream(const PaStreamParameters* input,
                                                  const PaStreamParameters& output, int channels,
                                                  int sample_rate, int frames_per_block,
                                                  StreamCallback callback) {
    auto context = std::make_unique<CallbackContext>();
    context->callback = std::move(callback);
    // A negative count becomes 0 here instead of wrapping to a huge size; the open below still
    // gets the original value.
    context->output_channels = static_cast<std::size_t>(std::max(channels, 0));
    PaStream* stream = nullptr;
    {
        std::lock_guard<std::mutex> guard(library_mutex());
        // If the open fails, check() throws and the context is freed with this scope, as no stream
        // exists to use it.
        check(Pa_OpenStream(&stream, input, &output, sample_rate,
                            static_cast<unsigned long>(frames_per_block), paNoFlag, trampoline,
                            context.get()));
    }
    return std::make_unique<PortAudioStream>(stream, std::move(context));
}

}  // namespace

std::unique_ptr<AudioStream> PortAudioBackend::open_duplex(const DuplexStreamRequest& request,
                                                           StreamCallback callback) {
    const PaStreamParameters input =
        float_parameters(request.input_device.index, request.channels,
                         request.input_device.default_high_input_latency);
    const PaStreamParameters output =
        float_parameters(request.output_device.index, request.channels,
                         request.output_device.default_high_output_latency);
    return open_callback_stream(&input, output, request.channels, request.sample_rate,
                                request.frames_per_block, std::move(callback));
}

std::unique_ptr<AudioStream> PortAudioBackend::open_output(const OutputStreamRequest& request,
                                                           StreamCallback callback) {
    const PaStreamParameters output =
        float_parameters(request.output_device.index, request.channels,
                         request.output_device.default_high_output_latency);
    return open_callback_stream(nullptr, output, request.channels, request.sample_rate,
                                request.frames_per_block, std::move(callback));
}

double PortAudioBackend::read_input_peak(const DeviceRecord& device, int sample_rate, int frames) {
    const PaStreamParameters input =
        float_parameters(device.index, 1, device.default_high_input_latency);
    PaStream* raw = nullptr;
    {
        std::lock_guard<std::mutex> guard(library_mutex());
        // Without a callback PortAudio opens the stream for blocking reads, which Pa_ReadStream
        // below relies on.
        check(Pa_OpenStream(&raw, &input, nullptr, sample_rate, static_cast<unsigned long>(frames),
                            paNoFlag, nullptr, nullptr));
    }
    // Closed on every way out; on the normal path the close is checked below.
    auto close_quietly = [](PaStream* stream) {
        std::lock_guard<std::mutex> guard(library_mutex());
        Pa_CloseStream(stream);
    };
    std::unique_ptr<PaStream, decltype(close_quietly)> stream(raw, close_quietly);
    {
        std::lock_guard<std::mutex> guard(library_mutex());
        check(Pa_StartStream(stream.get()));
    }
    std::vector<float> block(static_cast<std::size_t>(std::max(frames, 0)));
    // With one channel, frames and samples are the same number, so the vector's size serves as the
    // frame count. The library lock is not held, so the GUI thread can work on the main stream
    // while this waits.
    const PaError read = Pa_ReadStream(stream.get(), block.data(), block.size());
    // An overflow means that earlier input was lost, but the block was still filled, so its peak
    // counts.
    if (read < 0 && read != paInputOverflowed) {
        throw AudioError(error_text(read));
    }
    float peak = 0.0f;
    for (const float sample : block) {
        // Samples of -0.5 and 0.25 give 0.5.
        peak = std::max(peak, std::abs(sample));
    }
    // Declared after the stream's owner, so it is destroyed first: if the stop throws, the mutex
    // is free again before close_quietly locks it. The other order would deadlock.
    std::lock_guard<std::mutex> guard(library_mutex());
    check(Pa_StopStream(stream.get()));
    // Ownership is given up before the close, so a failed close throws without a second close of
    // the same pointer.
    check(Pa_CloseStream(stream.release()));
    return peak;
}

}  // namespace velmora
