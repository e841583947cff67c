// One main window per test, on a fake audio library, with its message boxes
// and usage pings recorded instead of shown or sent, its log captured and a
// settings store of its own. finish_startup() lets the start-up sequence run.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/rules/temp_folder.h"
#include "app/velmora.h"
#include "controls/ui_components.h"
#include "controls/wx_test_app.h"
#include "engine/audio_processor.h"
#include "session/fake_audio_backend.h"
#include "support/log_capture_test_support.h"

namespace velmora::testing {

using namespace std::chrono_literals;

struct ShownBox {
    std::string text;
    std::string title;
    long style = 0;
    int streams_open = 0;  // audio streams open when the box was shown
};

struct SentPing {
    std::string version;
    std::string kind;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts from an empty settings store of its own.
        env.set("XDG_CONFIG_HOME", config_home.path().string());
        frame = new VelmoraFrame(
            nullptr, "Velmora", std::make_unique<FakeAudioBackend>(audio),
            [this](const wxString& text, const wxString& title, long style) {
                boxes.push_back(
                    {text.utf8_string(), title.utf8_string(), style, audio->open_streams()});
            },
            [this](std::string_view version, std::string_view kind) {
                if (ping_fails) {
                    throw std::runtime_error("no thread for the ping");
                }
                pings.push_back({std::string(version), std::string(kind)});
            });
        // The fake audio thread runs only when a test pumps it: the watchdog
        // would take every pause between pumps for a lost stream. The tests of
        // the watchdog shorten it again.
        frame->session().stream_silence_limit_seconds = 3600.0;
    }
    void TearDown() override {
        if (frame) {
            frame->Destroy();
        }
        wxTheApp->ProcessIdle();
        EXPECT_FALSE(frame) << "the window outlived its test";
    }

    // Lets the idle time that destroys a closed window run; true once it has gone.
    bool window_gone() {
        for (int i = 0; i < 5 && frame; ++i) {
            wxTheApp->ProcessIdle();
        }
        return !frame;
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
        frame->session().repopulate_device_menus();
    }

    // Messages (first lines) logged since `mark_log()`.
    std::vector<std::string> new_messages() const { return log.messages_since(log_mark); }
    std::size_t count_new(const std::string& message) const {
        return log.count_since(log_mark, message);
    }
    void mark_log() { log_mark = log.entries().size(); }

    // The status text as set: the line breaks of a wrapped text were its blanks.
    std::string status() const {
        std::string text = frame->status_label->GetLabel().utf8_string();
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

    std::filesystem::path settings_file() const {
        return config_home.path() / "velmora" / "settings.ini";
    }
    void write_settings(const std::string& text) const {
        std::filesystem::create_directories(settings_file().parent_path());
        std::ofstream(settings_file()) << text;
    }
    std::string read_settings() const {
        std::ifstream file(settings_file());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder config_home;
    ScopedEnv env;
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::vector<ShownBox> boxes;
    std::vector<SentPing> pings;
    bool ping_fails = false;
    LogCapture log;
    std::size_t log_mark = 0;
    wxWeakRef<VelmoraFrame> frame;
};

}  // namespace velmora::testing
