// The audio-client contract over the sound server: an activation connects a
// capture session and completes on its loop thread; the audio client and the
// capture client are views of that session.
#include <atomic>

#include "platform/audio_client.h"
#include "platform/auto_reset_event.h"
#include "platform/pulse_loopback_session.h"

namespace velmora::platform {
namespace {

class PulseCaptureClient : public AudioCaptureClient {
  public:
    explicit PulseCaptureClient(std::shared_ptr<PulseLoopbackSession> session)
        : session_(std::move(session)) {}
    ResultCode get_next_packet_size(std::uint32_t* frames) override {
        return session_->next_packet_size(frames);
    }
    ResultCode get_buffer(const std::uint8_t** data, std::uint32_t* frames,
                          std::uint32_t* flags) override {
        return session_->get_buffer(data, frames, flags);
    }
    ResultCode release_buffer(std::uint32_t frames) override {
        return session_->release_buffer(frames);
    }

  private:
    std::shared_ptr<PulseLoopbackSession> session_;
};

class PulseAudioClient : public AudioClient {
  public:
    explicit PulseAudioClient(std::shared_ptr<PulseLoopbackSession> session)
        : session_(std::move(session)) {}
    ResultCode initialize(std::uint32_t, const WaveFormat& format) override {
        return session_->initialize(format);
    }
    ResultCode get_buffer_size(std::uint32_t* frames) override {
        // What the session queues for the capture thread at most: one second.
        *frames = 0;
        return session_->initialized() ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
    }
    ResultCode start() override { return session_->start(); }
    ResultCode stop() override { return session_->stop(); }
    ResultCode set_event_handle(std::shared_ptr<CaptureEvent> event) override {
        if (!event) {
            return E_INVALIDARG;
        }
        session_->set_event(std::move(event));
        return S_OK;
    }
    ResultCode get_capture_client(std::shared_ptr<AudioCaptureClient>* out) override {
        if (!session_->initialized()) {
            return AUDCLNT_E_NOT_INITIALIZED;
        }
        *out = std::make_shared<PulseCaptureClient>(session_);
        return S_OK;
    }

  private:
    std::shared_ptr<PulseLoopbackSession> session_;
};

// The outcome the completion handler reads; it owns the session until the
// handler has taken it inside a client, or until the waiting side lets go.
class PulseActivation : public ActivationOperation {
  public:
    std::atomic<ResultCode> outcome{S_OK};
    std::shared_ptr<PulseLoopbackSession> session;

    ResultCode get_activate_result(ResultCode* activate_result,
                                   std::shared_ptr<AudioClient>* client) override {
        *activate_result = outcome;
        if (outcome >= 0) {
            *client = std::make_shared<PulseAudioClient>(session);
        }
        return S_OK;
    }
};

class PulseLoopbackSystem : public LoopbackAudioSystem {
  public:
    ResultCode thread_initialize() override { return S_OK; }
    void thread_uninitialize() override {}
    std::shared_ptr<CaptureEvent> create_event() override {
        return std::make_shared<AutoResetEvent>();
    }

    ResultCode activate_process_loopback(std::uint32_t process_id, bool include_tree,
                                         std::shared_ptr<ActivationCompletionHandler> handler,
                                         std::shared_ptr<ActivationOperation>* operation) override {
        auto activation = std::make_shared<PulseActivation>();
        activation->session = PulseLoopbackSession::create(process_id, include_tree);
        // The callback holds the outcome weakly: once the waiting side has let
        // go (a time-out), a late completion finds nothing and does nothing.
        std::weak_ptr<PulseActivation> weak = activation;
        const bool begun = activation->session->begin([weak, handler](ResultCode outcome) {
            if (auto live = weak.lock()) {
                live->outcome = outcome;
                handler->activate_completed(*live);
            }
        });
        if (!begun) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        *operation = activation;
        return S_OK;
    }
};

}  // namespace

LoopbackAudioSystem& system_loopback_audio_system() {
    static PulseLoopbackSystem system;
    return system;
}

}  // namespace velmora::platform
