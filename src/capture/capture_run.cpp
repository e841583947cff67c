/*
 * Runs one loopback capture from setup to cleanup on the thread that calls it. run_capture
 * initializes COM, activates an audio client, sets it up for event-driven 16-bit PCM and starts
 * it, then waits on the event and lets drain move packets into the ring until stop is set. What it
 * obtains from the audio system sits in one ThreadObjects, which is destroyed before ended is
 * signalled. Failures in the run become text in the shared CaptureRun, where the starting thread
 * reads them.
 */
#include "capture/capture_run.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "capture/audio_client_calls.h"
#include "capture/loopback_activation.h"

namespace velmora {
namespace {

// AUTOCONVERTPCM lets the stream be opened in the run's own rate and channel count instead of the
// device's mix format. EVENTCALLBACK makes it depend on an event, which has to be handed over
// before the start.
constexpr std::uint32_t CAPTURE_STREAM_FLAGS = platform::AUDCLNT_STREAMFLAGS_LOOPBACK |
                                               platform::AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                               platform::AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                               platform::AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

// The last two fields are derived and must agree with the others: 44100 Hz with 2 channels gives a
// block_align of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes per second.
platform::WaveFormat capture_format(int sample_rate, int channels) {
    platform::WaveFormat format;
    format.format_tag = platform::WAVE_FORMAT_PCM;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samples_per_sec = static_cast<std::uint32_t>(sample_rate);
    format.bits_per_sample = 16;
    format.block_align = static_cast<std::uint16_t>(format.channels * format.bits_per_sample / 8);
    format.avg_bytes_per_sec = format.samples_per_sec * format.block_align;
    return format;
}

// Unwinds a run that was asked to stop. Its handler is empty, so fail() is not called and no error
// text is left behind.
struct StopRequested {};

// Everything the thread holds of the audio system; released in this order on
// every way out.
struct ThreadObjects {
    explicit ThreadObjects(platform::LoopbackAudioSystem& s) : system(s) {}
    ThreadObjects(const ThreadObjects&) = delete;
    ThreadObjects& operator=(const ThreadObjects&) = delete;

    platform::LoopbackAudioSystem& system;
    bool thread_inited = false;
    std::shared_ptr<platform::AudioClient> client;
    std::shared_ptr<platform::AudioCaptureClient> capture;
    std::shared_ptr<platform::CaptureEvent> event;

    // The stream stops before its interfaces go, the event outlives the client that was given it,
    // and COM is left last because its objects must be gone by then. The pointers are still null
    // if setup failed early.
    ~ThreadObjects() {
        _audio_client_stop(client.get());
        capture.reset();
        client.reset();
        event.reset();
        if (thread_inited) {
            system.thread_uninitialize();
        }
    }
};

void enter_thread(ThreadObjects& objects) {
    const platform::ResultCode hr = objects.system.thread_initialize();
    if (hr != platform::S_OK && hr != platform::S_FALSE && hr != platform::RPC_E_CHANGED_MODE) {
        throw CaptureError(result_text("CoInitializeEx failed: 0x", hr));
    }
    // S_FALSE means COM was already initialized on this thread, yet it still needs a matching
    // uninitialize. RPC_E_CHANGED_MODE added no reference, so COM stays usable but must not be
    // uninitialized here.
    objects.thread_inited = hr != platform::RPC_E_CHANGED_MODE;
}

// Moves every waiting packet into the ring as float samples.
void drain(CaptureRun& run, platform::AudioCaptureClient& capture, std::size_t channels,
           std::vector<float>& scratch) {
    // Checking stop between packets keeps a steady flow of audio from holding the thread here
    // after a stop request.
    while (!run.stop.is_set()) {
        const std::uint32_t size = _capture_get_next_packet_size(capture);
        if (size == 0) {
            return;
        }
        const CapturePacket packet = _capture_get_buffer(capture);
        // A buffer that was obtained must be released before the next one is asked for, so it is
        // also released when resize or push throws. The exception then goes on to end the run.
        try {
            if (packet.frames > 0 && packet.data != nullptr) {
                // Counts samples, not frames: 441 stereo frames are 882 samples, read from 1764
                // bytes. The vector is reused, so it allocates only when a packet is larger than
                // those before it.
                const std::size_t count = std::size_t{packet.frames} * channels;
                scratch.resize(count);
                // The data of a packet flagged silent is to be ignored. Zeros are pushed in its
                // place so that the ring still advances by the packet's duration.
                if (packet.flags & platform::AUDCLNT_BUFFERFLAGS_SILENT) {
                    std::fill(scratch.begin(), scratch.end(), 0.0f);
                } else {
                    for (std::size_t i = 0; i < count; ++i) {
                        // Packets are little-endian 16-bit and need not be aligned.
                        const auto low = packet.data[2 * i];
                        const auto high = packet.data[2 * i + 1];
                        const auto sample = static_cast<std::int16_t>(low | (high << 8));
                        // Bytes 00 C0 make -16384, which becomes -0.5. Dividing by 32768 maps the
                        // lowest sample to exactly -1.0 and keeps the highest just below 1.0.
                        scratch[i] = static_cast<float>(sample) / 32768.0f;
                    }
                }
                run.ring->push(scratch.data(), packet.frames, channels);
            }
        } catch (...) {
            _capture_release_buffer(capture, packet.frames);
            throw;
        }
        _capture_release_buffer(capture, packet.frames);
    }
}

}  // namespace

void CaptureRun::fail(std::string text) {
    // The capture thread writes the text while the starting thread may be polling last_error(),
    // hence the lock. A later failure replaces an earlier one.
    std::lock_guard<std::mutex> guard(error_mutex_);
    last_error_ = std::move(text);
}

std::optional<std::string> CaptureRun::last_error() const {
    std::lock_guard<std::mutex> guard(error_mutex_);
    return last_error_;
}

void run_capture(const std::shared_ptr<CaptureRun>& run) {
    try {
        // Declared outside the inner try, so a std::exception is recorded while these objects
        // still exist, and they are destroyed before settled and ended are set below.
        ThreadObjects objects(*run->system);
        try {
            enter_thread(objects);
            objects.client = _activate_audio_client(*run->system, run->pid, run->include_tree,
                                                    run->activation_timeout);
            if (run->stop.is_set()) {
                // Stopped while the activation was still on its way (a start
                // that timed out): the late client is released unstarted.
                throw StopRequested();
            }
            const platform::WaveFormat format = capture_format(run->sample_rate, run->channels);
            _audio_client_initialize(*objects.client, CAPTURE_STREAM_FLAGS, format);
            static_cast<void>(_audio_client_get_buffer_size(*objects.client));
            objects.capture = _audio_client_get_capture_client(*objects.client);
            objects.event = run->system->create_event();
            if (!objects.event) {
                throw CaptureError("CreateEventW failed");
            }
            _audio_client_set_event(*objects.client, objects.event);
            _audio_client_start(*objects.client);
            // Only now is audio on its way: start() reports success from here.
            run->started = true;
            // Set after started, because start() tests started as soon as this event wakes it.
            run->settled.set();

            const auto channels = static_cast<std::size_t>(format.channels);
            std::vector<float> scratch;
            while (!run->stop.is_set()) {
                // A timeout drains as well, so packets are picked up even without a signal, and
                // stop is looked at again after at most one wait_timeout.
                switch (objects.event->wait(run->wait_timeout)) {
                    case platform::WaitResult::signalled:
                    case platform::WaitResult::timeout:
                        drain(*run, *objects.capture, channels, scratch);
                        break;
                    case platform::WaitResult::failed:
                        // Pause as a wait would have, rather than spin on a wait
                        // that returns at once.
                        run->stop.wait_for(run->wait_timeout);
                        break;
                }
            }
        } catch (const StopRequested&) {
        } catch (const std::exception& e) {
            run->fail(e.what());
        }
    } catch (...) {
        run->fail("process loopback capture failed");
    }
    // Repeats the signal of a run that got going, and is the first one for a run that failed in
    // setup. By now any error text is stored, so a woken start() finds it.
    run->settled.set();
    run->ended.set();
}

}  // namespace velmora
