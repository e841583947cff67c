// An audio system for the capture tests: activations that complete when and
// how the test says (at once, late, never, with a failure), and an audio
// client whose steps fail on request and whose capture client hands out the
// packets the test queues.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/process_loopback_capture.h"
#include "platform/audio_client.h"
#include "platform/auto_reset_event.h"

namespace velmora::testing {

using namespace platform;

// The fakes report `frames` as given and don't derive it from `samples`, so a test must keep
// samples.size() equal to frames × channels: {{1000, 1000}, 1, 0} is one stereo frame.
struct FakePacket {
    std::vector<std::int16_t> samples;  // frames × channels
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

// Result codes for the steps of one audio client; a negative value is a failure. FakeAudioClient
// takes the script by value, so changing it after an activation has no effect on a client that
// already exists.
struct FakeClientScript {
    ResultCode initialize = S_OK;
    ResultCode buffer_size = S_OK;
    ResultCode start = S_OK;
    ResultCode set_event = S_OK;
    ResultCode capture_client = S_OK;
    // Gives a success code with no object: get_capture_client then leaves the caller's pointer as
    // it was.
    bool capture_client_null = false;
    ResultCode get_buffer = S_OK;
    ResultCode next_packet_size = S_OK;
};

// A packet queue filled by the test and drained by the code under test, which may run on different
// threads; the mutex guards the queue for both.
class FakeCaptureClient : public AudioCaptureClient {
  public:
    // The script is held by reference and must outlive this object; FakeAudioClient passes its own
    // member.
    explicit FakeCaptureClient(const FakeClientScript& script) : script_(script) {}

    void queue(FakePacket packet) {
        std::lock_guard<std::mutex> guard(mutex_);
        packets_.push_back(std::move(packet));
    }
    int released() const { return released_; }

    ResultCode get_next_packet_size(std::uint32_t* frames) override {
        // An empty queue reports 0 frames. The size is written even when the scripted code is a
        // failure, so the caller has to look at the code.
        std::lock_guard<std::mutex> guard(mutex_);
        *frames = packets_.empty() ? 0 : packets_.front().frames;
        return script_.next_packet_size;
    }
    ResultCode get_buffer(const std::uint8_t** data, std::uint32_t* frames,
                          std::uint32_t* flags) override {
        // A scripted failure returns before the queue is touched: the packet stays queued and the
        // out parameters keep their old values.
        if (script_.get_buffer < 0) {
            return script_.get_buffer;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Copied into a member before the pop, because the caller gets a raw pointer to the
        // samples; it stays valid until the next get_buffer overwrites `current_`. The queue must
        // not be empty here, so a non-zero get_next_packet_size has to come first.
        current_ = packets_.front();
        packets_.pop_front();
        *data = reinterpret_cast<const std::uint8_t*>(current_.samples.data());
        *frames = current_.frames;
        *flags = current_.flags;
        return S_OK;
    }
    // Only counts the calls, so a test can compare them with the packets it delivered; the frame
    // count passed in is not checked.
    ResultCode release_buffer(std::uint32_t) override {
        ++released_;
        return S_OK;
    }

  private:
    const FakeClientScript& script_;
    std::mutex mutex_;
    std::deque<FakePacket> packets_;
    FakePacket current_;
    // Atomic because released() reads it without taking the mutex.
    std::atomic<int> released_{0};
};

class FakeAudioClient : public AudioClient {
  public:
    explicit FakeAudioClient(FakeClientScript script)
        : script_(script), capture_(std::make_shared<FakeCaptureClient>(script_)) {}

    // The arguments are recorded before the scripted result is returned, so a test can inspect
    // them after a failed call too.
    ResultCode initialize(std::uint32_t flags, const WaveFormat& format) override {
        stream_flags = flags;
        requested = format;
        return script_.initialize;
    }
    ResultCode get_buffer_size(std::uint32_t* frames) override {
        *frames = 4410;
        return script_.buffer_size;
    }
    ResultCode start() override {
        // True only when the scripted start succeeds, so a refused start does not look like a
        // running stream.
        started = script_.start >= 0;
        return script_.start;
    }
    // Leaves `started` set; a client is running when it is started and not stopped.
    ResultCode stop() override {
        stopped = true;
        return S_OK;
    }
    ResultCode set_event_handle(std::shared_ptr<CaptureEvent> e) override {
        event = std::move(e);
        return script_.set_event;
    }
    ResultCode get_capture_client(std::shared_ptr<AudioCaptureClient>* out) override {
        // On a failure, or a scripted null, `*out` is left untouched.
        if (script_.capture_client >= 0 && !script_.capture_client_null) {
            *out = capture_;
        }
        return script_.capture_client;
    }

    // Queues a packet and signals the event, as the server does when audio arrives.
    void deliver(FakePacket packet) {
        // The packet goes in before the signal, so a thread woken by the event finds it in the
        // queue.
        capture_->queue(std::move(packet));
        // Without an event the packet just waits in the queue for whoever asks next.
        if (event) {
            event->signal();
        }
    }

    // Atomic, as a test reads these two flags while another thread may be calling start or stop.
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::uint32_t stream_flags = 0;
    WaveFormat requested;
    std::shared_ptr<CaptureEvent> event;
    std::shared_ptr<FakeCaptureClient> capture() const { return capture_; }

  private:
    // Declared before `capture_`, which is built with a reference to it: members are constructed
    // in this order.
    FakeClientScript script_;
    std::shared_ptr<FakeCaptureClient> capture_;
};

// Carries two separate results: `call` is what asking for the result returns, `activation` is the
// outcome reported through the out parameter. Either can fail alone, and `client` stays null when
// the script asks for no client.
class FakeOperation : public ActivationOperation {
  public:
    ResultCode call = S_OK;
    ResultCode activation = S_OK;
    std::shared_ptr<AudioClient> client;
    ResultCode get_activate_result(ResultCode* activate_result,
                                   std::shared_ptr<AudioClient>* out) override {
        *activate_result = activation;
        *out = client;
        return call;
    }
};

// How the next activation ends.
struct ActivationScript {
    ResultCode async_call = S_OK;  // the start of the activation itself
    // Slept on the completion thread, so activate_process_loopback itself still returns at once.
    std::chrono::milliseconds delay{0};
    bool never = false;  // the completion never comes
    ResultCode call = S_OK;
    ResultCode activation = S_OK;
    bool null_client = false;
    FakeClientScript client;
};

// Stands in for the audio system and keeps what it was asked for. Each accepted activation makes a
// fresh FakeAudioClient and, unless `never` is set, a thread that calls the handler after the
// delay.
class FakeLoopbackSystem : public LoopbackAudioSystem {
  public:
    ~FakeLoopbackSystem() override {
        // Destroying a std::thread that is still joinable ends the program, so the destructor
        // waits for each completion, at worst for its whole delay.
        for (auto& t : completions_) {
            t.join();
        }
    }

    // Not guarded by the mutex: change it before a start, or after `activations` shows that the
    // last one has read it.
    ActivationScript script;
    ResultCode thread_init = S_OK;
    bool event_fails = false;
    std::atomic<int> uninitialized{0};
    std::atomic<int> activations{0};
    std::atomic<std::uint32_t> last_pid{0};
    std::atomic<bool> last_include{false};
    std::shared_ptr<FakeAudioClient> last_client;
    // Guards `last_client` only; tests read that through client().
    std::mutex mutex;

    ResultCode thread_initialize() override { return thread_init; }
    void thread_uninitialize() override { ++uninitialized; }
    std::shared_ptr<CaptureEvent> create_event() override {
        return event_fails ? nullptr : std::make_shared<AutoResetEvent>();
    }

    ResultCode activate_process_loopback(std::uint32_t pid, bool include_tree,
                                         std::shared_ptr<ActivationCompletionHandler> handler,
                                         std::shared_ptr<ActivationOperation>* operation) override {
        // Counted only after the script is read: a test that sees the count
        // may change the script for the next activation without a race.
        last_pid = pid;
        last_include = include_tree;
        // A refused activation still counts, but makes no operation, no client and no completion,
        // so client() keeps returning the earlier one.
        if (const ResultCode refused = script.async_call; refused < 0) {
            ++activations;
            return refused;
        }
        auto op = std::make_shared<FakeOperation>();
        op->call = script.call;
        op->activation = script.activation;
        auto client = std::make_shared<FakeAudioClient>(script.client);
        // The client is made and remembered even when the operation hands out null, so the test
        // can still look at it.
        if (!script.null_client) {
            op->client = client;
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            last_client = client;
        }
        *operation = op;
        if (!script.never) {
            // The thread owns copies of the handler, the operation and the delay. They stay alive
            // when the caller has given up waiting, and a later change to the script does not
            // alter this completion.
            completions_.emplace_back([handler, op, delay = script.delay] {
                std::this_thread::sleep_for(delay);
                handler->activate_completed(*op);
            });
        }
        ++activations;
        return S_OK;
    }

    std::shared_ptr<FakeAudioClient> client() {
        std::lock_guard<std::mutex> guard(mutex);
        return last_client;
    }

  private:
    std::vector<std::thread> completions_;
};

// A capture environment on `system` with time-outs short enough for fakes that
// answer at once, so a test that fails does not sit out the real ones.
inline CaptureEnvironment quick_capture_environment(std::shared_ptr<LoopbackAudioSystem> system,
                                                    std::function<bool()> supported) {
    using namespace std::chrono_literals;
    // Designated initializers have to follow the order in which CaptureEnvironment declares its
    // members.
    return {.system = std::move(system),
            .supported = std::move(supported),
            .start_timeout = 2s,
            .activation_timeout = 2s,
            .stop_timeout = 1s,
            .wait_timeout = 10ms};
}

}  // namespace velmora::testing
