// One audio session per test, without a window: a fake audio library, a
// listener that records what the session reports, timers the test fires by
// hand, the log captured and a settings store of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/audio_session.h"
#include "session/fake_audio_backend.h"
#include "support/log_capture_test_support.h"
#include "support/process_test_support.h"

namespace velmora::testing {

struct ReportedBox {
    std::string text;
    std::string title;
    bool deferred = false;  // an error box, shown once the call has returned
};

class RecordingListener : public AudioSessionListener {
  public:
    void session_status(const std::string& text) override { statuses.push_back(text); }
    void session_error_box(const std::string& text, const std::string& title) override {
        boxes.push_back({text, title, true});
    }
    void session_warning_box(const std::string& text, const std::string& title) override {
        boxes.push_back({text, title, false});
    }
    void session_audio_lost() override { ++losses; }
    void session_run_startup_steps() override {
        ++startup_runs;
        if (startup_steps) {
            startup_steps();
        }
    }
    bool session_may_replace_backend() override { return may_replace_backend; }

    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }

    std::vector<std::string> statuses;
    std::vector<ReportedBox> boxes;
    int losses = 0;
    int startup_runs = 0;
    // What the owner runs as its start-up steps; nothing when empty.
    std::function<void()> startup_steps;
    bool may_replace_backend = true;
};

// Runs only when the test fires it, as the owner's event loop would.
class ManualTimer : public SessionTimer {
  public:
    void start(int interval_ms) override {
        running_ = true;
        interval = interval_ms;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

    int interval = 0;

  private:
    bool running_ = false;
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts from an empty settings store of its own.
        env.set("XDG_CONFIG_HOME", config_home.path().string());
        session = make_session(std::make_unique<FakeAudioBackend>(audio));
    }

    std::unique_ptr<AudioSession> make_session(std::unique_ptr<AudioBackend> backend) {
        auto made = std::make_unique<AudioSession>(
            listener, SessionTimers{reconnect, server_watch}, std::move(backend), EngineCallbacks{},
            [this] { return (config_home.path() / "Audit").string(); });
        // The fake audio thread runs only when a test pumps it: the watchdog
        // would take every pause between pumps for a lost stream.
        made->stream_silence_limit_seconds = 3600.0;
        return made;
    }

    // Installs devices and lists them, as the start-up does.
    void use_devices(std::vector<DeviceRecord> devices) {
        audio->devices = std::move(devices);
        session->repopulate_device_menus();
    }

    // One block through the running stream; false when none runs.
    bool pump(float level = 0.25f) {
        const auto stream = audio->last_stream();
        if (!stream) {
            return false;
        }
        std::vector<float> out;
        return stream->pump(
            std::vector<float>(static_cast<std::size_t>(1024 * stream->request.channels), level),
            out);
    }

    std::vector<std::string> new_messages() const { return log.messages_since(log_mark); }
    std::size_t count_new(const std::string& message) const {
        return log.count_since(log_mark, message);
    }
    void mark_log() { log_mark = log.entries().size(); }

    TemporaryFolder config_home;
    ScopedEnv env;
    LogCapture log;
    std::size_t log_mark = 0;
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    RecordingListener listener;
    ManualTimer reconnect;
    ManualTimer server_watch;
    std::unique_ptr<AudioSession> session;
};

}  // namespace velmora::testing
