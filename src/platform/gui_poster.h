// Deferred calls to the GUI thread from any thread, addressed to a window
// that may be gone by the time a caller posts: the window detaches the poster
// when it is destroyed, and posts after that are dropped. Calls already queued
// for the window are dropped with it by the toolkit.
#pragma once

#include <wx/event.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {

class GuiPoster {
public:
    explicit GuiPoster(wxEvtHandler* target) : target_(target) {}

    // Queues `call` to run on the GUI thread, in posting order; returns false
    // when the target is gone. Safe from any thread.
    bool post(std::function<void()> call) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (target_ == nullptr) {
            return false;
        }
        target_->CallAfter(std::move(call));
        return true;
    }

    // Called by the target as it goes; no post reaches it afterwards.
    void detach() {
        std::lock_guard<std::mutex> guard(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    wxEvtHandler* target_;
};

}  // namespace velmora
