// One main window per test, on a fake audio library, with its message boxes
// recorded instead of shown and its log captured. The start-up sequence has
// run (on an empty device list) before the test body begins.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/velmora.h"
#include "app/window/fake_audio_backend.h"
#include "controls/ui_components.h"
#include "controls/wx_test_app.h"
#include "engine/audio_processor.h"
#include "support/log_capture_test_support.h"

namespace velmora::testing {

using namespace std::chrono_literals;

struct ShownBox {
    std::string text;
    std::string title;
    long style = 0;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame =
            new VelmoraFrame(nullptr, "Velmora", std::make_unique<FakeAudioBackend>(audio),
                             [this](const wxString& text, const wxString& title, long style) {
                                 boxes.push_back({text.utf8_string(), title.utf8_string(), style});
                             });
    }
    void TearDown() override {
        if (frame) {
            frame->Destroy();
        }
        wxTheApp->ProcessIdle();
        EXPECT_FALSE(frame) << "the window outlived its test";
    }

    // Lets the start-up sequence (due 100 ms after construction) run and its
    // deferred calls land, then forgets what it showed.
    void finish_startup() {
        ASSERT_TRUE(pump_events_until([&] {
            const std::string status = this->status();
            return status.rfind("Ready", 0) == 0 || status.rfind("Audio ready", 0) == 0;
        }));
        pump_events_for(20ms);
        boxes.clear();
    }

    // Runs the deferred calls posted so far.
    void settle() { pump_events_for(20ms); }

    // Installs devices and scans them, as the start-up sequence would.
    void use_devices(std::vector<DeviceRecord> devices) {
        audio->devices = std::move(devices);
        frame->repopulate_device_menus();
    }

    // Messages (first lines) logged since `mark_log()`.
    std::vector<std::string> new_messages() const {
        std::vector<std::string> messages;
        const auto entries = log.entries();
        for (std::size_t i = log_mark; i < entries.size(); ++i) {
            messages.push_back(entries[i].message);
        }
        return messages;
    }
    std::size_t count_new(const std::string& message) const {
        const auto messages = new_messages();
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    void mark_log() { log_mark = log.entries().size(); }

    std::string status() const { return frame->status_label->GetLabel().utf8_string(); }

    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::vector<ShownBox> boxes;
    LogCapture log;
    std::size_t log_mark = 0;
    wxWeakRef<VelmoraFrame> frame;
};

}  // namespace velmora::testing
