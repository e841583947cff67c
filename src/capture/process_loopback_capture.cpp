/*
 * Starts, watches and stops one capture thread at a time and hands out what it recorded. start()
 * copies the settings into a fresh CaptureRun, launches run_capture on it and polls until it
 * reports success, a failure text or the deadline passes; stop() signals that same run and then
 * joins or detaches the thread. The ring is made once and shared with each run in turn. run_ and
 * _thread have no lock, so the methods that use them must not overlap.
 */
#include "capture/process_loopback_capture.h"

#include <pthread.h>

#include <algorithm>
#include <stdexcept>

#include "capture/audio_client_calls.h"
#include "capture/capture_run.h"
#include "support/windows_version.h"

namespace velmora {
namespace {

constexpr std::chrono::milliseconds START_POLL{50};

}  // namespace

CaptureEnvironment system_capture_environment() {
    // The deleter given below does nothing, so dropping the last reference does not destroy an
    // object that is not owned here.
    CaptureEnvironment environment;
    // The system's audio system lives for the whole run; threads share it.
    environment.system = std::shared_ptr<platform::LoopbackAudioSystem>(
        &platform::system_loopback_audio_system(), [](platform::LoopbackAudioSystem*) {});
    environment.supported = [] { return process_loopback_supported(); };
    return environment;
}

ProcessLoopbackCapture::ProcessLoopbackCapture(int pid_, std::string_view mode_, int sample_rate_,
                                               int channels_, int block_size_, double queue_seconds,
                                               CaptureEnvironment environment)
    : pid(pid_),
      mode(mode_),
      sample_rate(sample_rate_),
      channels(channels_),
      block_size(block_size_),
      environment_(std::move(environment)) {
    // An unset check counts as unsupported. It comes before the argument checks, so an unsupported
    // system is reported even when the mode is wrong as well.
    if (!environment_.supported || !environment_.supported()) {
        throw std::runtime_error(
            "Process loopback requires a sound server that speaks the PulseAudio "
            "protocol (PulseAudio, or PipeWire with pipewire-pulse)");
    }
    if (mode != MODE_INCLUDE && mode != MODE_EXCLUDE) {
        throw std::invalid_argument("mode must be 'include' or 'exclude'");
    }
    if (channels < 1 || sample_rate < 1) {
        throw std::invalid_argument("channels and sample_rate must be positive");
    }
    // Built only after the checks, as a negative channel count would turn into a huge size in the
    // cast.
    _ring = std::make_shared<CaptureRing>(ring_capacity(sample_rate, queue_seconds, block_size),
                                          static_cast<std::size_t>(channels));
}

ProcessLoopbackCapture::~ProcessLoopbackCapture() {
    stop();
}

// Goes by ended, not by joinable(): a thread that failed and finished is still joinable but no
// longer counts as alive. After stop() there is no run and the answer is false.
bool ProcessLoopbackCapture::thread_alive() const {
    return run_ && !run_->ended.is_set();
}

std::optional<std::string> ProcessLoopbackCapture::last_error() const {
    return run_ ? run_->last_error() : std::nullopt;
}

void ProcessLoopbackCapture::start() {
    if (thread_alive()) {
        return;
    }
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (_thread.joinable()) {
        _thread.join();  // it has ended; this only collects it
    }
    auto run = std::make_shared<CaptureRun>();
    run->system = environment_.system;
    run->ring = _ring;
    run->pid = static_cast<std::uint32_t>(pid);
    run->include_tree = mode == MODE_INCLUDE;
    run->sample_rate = sample_rate;
    run->channels = channels;
    run->activation_timeout = environment_.activation_timeout;
    run->wait_timeout = environment_.wait_timeout;
    // The fields are filled in before the thread exists, so they need no lock. The thread holds
    // its own reference through the lambda's copy.
    run_ = run;
    _thread = std::thread([run] {
        pthread_setname_np(pthread_self(), "ProcessLoopback");
        run_capture(run);
    });

    const auto deadline = std::chrono::steady_clock::now() + environment_.start_timeout;
    for (;;) {
        if (run->started) {
            return;
        }
        // The run stays in place after this throw, so last_error() keeps returning the text until
        // the next start() or stop().
        if (const auto failure = run->last_error(); failure && !failure->empty()) {
            throw CaptureError(*failure);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        // Never sleeps past the deadline: with 20 ms left the pause is 20 ms instead of 50.
        const auto pause =
            std::min<std::chrono::steady_clock::duration>(START_POLL, deadline - now);
        if (run->settled.is_set()) {
            std::this_thread::sleep_for(pause);  // ended without a text: poll on, never spin
        } else {
            run->settled.wait_for(pause);
        }
    }
    throw CaptureError("Timed out starting process loopback capture");
}

void ProcessLoopbackCapture::stop() {
    if (run_) {
        run_->stop.set();
        if (_thread.joinable()) {
            // ended is set as the thread's last step, so the join after it is short. Without the
            // bound, a thread stuck in an audio call would block the caller.
            if (run_->ended.wait_for(environment_.stop_timeout)) {
                _thread.join();
            } else {
                // It holds its own state and never captures again once it
                // sees the stop request, so it may finish on its own.
                _thread.detach();
            }
        }
        run_.reset();
    }
    _ring->clear();
}

AudioBlock ProcessLoopbackCapture::read(int frames) {
    // A negative count becomes 0 and gives an empty block; cast directly it would wrap to a huge
    // size.
    const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    AudioBlock block(count, static_cast<std::size_t>(channels));
    read_into(block.data(), count);
    return block;
}

std::size_t ProcessLoopbackCapture::read_into(float* out, std::size_t frames) noexcept {
    return _ring->read_into(out, frames);
}

void ProcessLoopbackCapture::_push(const float* samples, std::size_t frames, std::size_t columns) {
    _ring->push(samples, frames, columns);
}

}  // namespace velmora
