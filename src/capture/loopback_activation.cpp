/*
 * Makes an asynchronous activation look like a blocking call. _activate_audio_client shares a
 * _HandlerState with a completion handler, hands that handler to the audio system and waits on the
 * state's event. The handler stores either a client or an error text under the mutex and then sets
 * the event, after which the waiting side turns the state into a return value or a CaptureError.
 */
#include "capture/loopback_activation.h"

#include <exception>

#include "capture/audio_client_calls.h"

namespace velmora {
namespace {

class CompletionHandler : public platform::ActivationCompletionHandler {
  public:
    explicit CompletionHandler(std::shared_ptr<_HandlerState> state) : state_(std::move(state)) {}

    // Always S_OK to the audio system: the outcome travels through the state.
    platform::ResultCode activate_completed(platform::ActivationOperation& operation) override {
        try {
            auto client = _async_get_activate_result(operation);
            std::lock_guard<std::mutex> guard(state_->mutex);
            state_->audio_client = std::move(client);
            state_->hr = platform::S_OK;
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> guard(state_->mutex);
            state_->error = e.what();
            state_->hr = platform::E_NOTIMPL;
        }
        // Set on success and on failure, after the lock is released: a failed activation wakes the
        // waiter at once instead of using up its timeout.
        state_->event.set();
        return platform::S_OK;
    }

  private:
    std::shared_ptr<_HandlerState> state_;
};

}  // namespace

std::shared_ptr<platform::ActivationCompletionHandler> _make_completion_handler(
    std::shared_ptr<_HandlerState> state) {
    return std::make_shared<CompletionHandler>(std::move(state));
}

std::shared_ptr<platform::AudioClient> _activate_audio_client(platform::LoopbackAudioSystem& system,
                                                              std::uint32_t process_id,
                                                              bool include_tree,
                                                              std::chrono::milliseconds timeout) {
    auto state = std::make_shared<_HandlerState>();
    std::shared_ptr<platform::ActivationOperation> operation;
    const platform::ResultCode hr = system.activate_process_loopback(
        process_id, include_tree, _make_completion_handler(state), &operation);
    // A request that was refused outright is reported here, without waiting for a completion.
    if (_hr_failed(hr)) {
        throw CaptureError(result_text("ActivateAudioInterfaceAsync failed: 0x", hr));
    }
    const bool completed = state->event.wait_for(timeout);
    operation.reset();
    if (!completed) {
        throw CaptureError("Process loopback activation timed out");
    }
    std::lock_guard<std::mutex> guard(state->mutex);
    // Tested before the client, since a failed completion leaves the client null too and its
    // specific text would be lost to the general message below.
    if (state->error) {
        throw CaptureError(*state->error);
    }
    if (!state->audio_client) {
        throw CaptureError("Process loopback activation returned no client");
    }
    // Moving the client out leaves the state without a reference to it, however long the handler
    // keeps that state alive.
    return std::move(state->audio_client);
}

}  // namespace velmora
