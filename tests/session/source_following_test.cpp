// Following the source application without a window: nothing is captured in
// place of the saved program while it does not run, or while several fit it;
// the retries find it again and capture its new process, and a program that
// ends is waited for afresh.
#include "capture/fake_loopback_system.h"
#include "session/session_fixture.h"
#include "session/source_status.h"

using velmora::platform::ProcessEntry;

namespace velmora::testing {
namespace {

// Sets up a session that captures the program "player", against a process table the test holds in
// `running`. To start, end or restart the program a test assigns that vector and then calls the
// session's retry or health check by hand.
class SourceFollowingTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        use_devices({device(0, "Stereo In", 2, 0), device(1, "Out", 0, 2)});
        session->loopback_environment = quick_capture_environment(system, [] { return true; });
        // Both lookups read `running` afresh at each call, so an edit shows at the next check. A
        // pid that is not in the vector gives nullopt, which stands for an ended process.
        session->source_lookup = {[this](std::uint32_t pid) -> std::optional<ProcessEntry> {
                                      for (const auto& entry : running) {
                                          if (entry.pid == pid) {
                                              return entry;
                                          }
                                      }
                                      return std::nullopt;
                                  },
                                  [this] { return running; }, 1000, nullptr};
        // The saved setup is written straight into the session's fields. Process 40 is not in
        // `running`, which starts empty, so the program counts as away until a test adds it.
        session->input_mode = "application";
        session->saved_output_name = "Out";
        session->source_process_name = "player";
        session->source_pid = 40;
        // Marked last, so that count_new() leaves out what the set-up itself logged.
        mark_log();
    }

    std::shared_ptr<FakeLoopbackSystem> system = std::make_shared<FakeLoopbackSystem>();
    std::vector<ProcessEntry> running;
};

struct AwayCase {
    const char* name;
    std::vector<ProcessEntry> running;
    const char* status;
};

TEST_F(SourceFollowingTest, NothingIsCapturedInPlaceOfTheProgramUntilItRunsAsOne) {
    const AwayCase cases[] = {
        {"not running",
         {{60, 1, "radio", {"radio"}, ""}},
         "Audio lost: source application not running. Waiting for player..."},
        {"two fit it",
         {{50, 1, "player", {"player"}, ""}, {51, 1, "player", {"player"}, ""}},
         "Audio lost: source application not running. Waiting for player... 2 programs run as "
         "player: choose one in Settings."},
    };
    // Both cases run on the same session: the second begins with the audio already lost and the
    // reconnect timer running.
    for (const AwayCase& c : cases) {
        SCOPED_TRACE(c.name);
        running = c.running;
        EXPECT_FALSE(session->apply_audio_configuration());
        session->_retry_lost_audio();
        EXPECT_EQ(session->stream, nullptr);
        EXPECT_EQ(session->loopback_capture, nullptr);
        EXPECT_EQ(system->last_pid, 0u) << "no capture started";
        EXPECT_TRUE(session->audio_lost());
        EXPECT_TRUE(reconnect.running());
        EXPECT_EQ(listener.status(), c.status);
        EXPECT_TRUE(listener.boxes.empty());
    }
    // Two cases with one apply and one retry each make four failed attempts, yet this text may be
    // logged only once.
    EXPECT_EQ(count_new("Audio lost: source application not running. Waiting for player..."), 1u)
        << "the same wait is logged once";

    // The program starts again, under a new process id.
    running = {{70, 1, "player", {"player"}, ""}};
    // The saved process 40 is gone for good, so the match has to come from the name; the session
    // then takes over 70 as its source_pid.
    session->_retry_lost_audio();
    ASSERT_TRUE(session->stream);
    EXPECT_EQ(system->last_pid, 70u);
    EXPECT_TRUE(system->last_include);
    EXPECT_EQ(session->source_pid, 70);
    EXPECT_FALSE(session->audio_lost());
    EXPECT_FALSE(reconnect.running());
    EXPECT_EQ(listener.status(), "Audio stream active (app player, PID 70).");
    EXPECT_EQ(count_new("Audio reconnected mode=application out=Out"), 1u);
}

TEST_F(SourceFollowingTest, AProgramThatEndsIsWaitedForAndItsCaptureLetGo) {
    running = {{40, 1, "player", {"player"}, ""}};
    ASSERT_TRUE(session->apply_audio_configuration());
    // Fetched before the loss, so that the closed flag read below belongs to the stream that was
    // playing.
    const auto output = audio->last_stream();

    running.clear();
    // With the table empty, process 40 is no longer found. One check must close the output, drop
    // the capture, report a single loss and start the reconnect timer.
    session->_check_stream_health();
    EXPECT_TRUE(output->closed);
    EXPECT_EQ(session->loopback_capture, nullptr) << "a capture of an ended process hears nothing";
    EXPECT_EQ(listener.losses, 1);
    EXPECT_EQ(listener.status(), "Audio lost: source application ended. Waiting for player...");
    EXPECT_TRUE(reconnect.running());

    running = {{41, 1, "player", {"player"}, ""}};
    session->_retry_lost_audio();
    EXPECT_EQ(system->last_pid, 41u);
    EXPECT_EQ(listener.status(), "Audio stream active (app player, PID 41).");
}

}  // namespace
}  // namespace velmora::testing
