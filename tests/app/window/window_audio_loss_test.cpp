// A stream that dies or stops delivering: the loss shown within a tick, the
// session reset as when the stream stops, and the same two devices, by name,
// reopened when they return.
#include <algorithm>
#include <cmath>

#include "app/window/delay_fixture.h"

namespace velmora::testing {
namespace {

constexpr char SERVER_GONE[] = "the sound server went away";
// SERVER_GONE wrapped in the status line's wording, so the two change together. The log checks
// below count only the part up to the reason.
constexpr char LOST_TEXT[] = "Audio lost: the sound server went away. Reconnecting...";
const std::string READY_TEXT = "Audio ready \u00b7 in: In \u00b7 out: Out";

class AudioLossTest : public DelayTest {
  protected:
    // The running stream reports the loss; one meter tick notices it.
    void lose_the_stream() {
        audio->last_stream()->lost_reason = SERVER_GONE;
        // Calling the tick directly makes the loss visible as soon as this returns, so callers can
        // check status() without handling events first.
        frame->_update_meters();
    }

    // Skips the first log_mark entries, so a test has to call mark_log() before the step whose
    // errors it counts.
    std::size_t errors_logged() const {
        const auto entries = log.entries();
        return static_cast<std::size_t>(
            std::count_if(entries.begin() + static_cast<std::ptrdiff_t>(log_mark), entries.end(),
                          [](const CapturedEntry& e) { return e.level == "ERROR"; }));
    }
};

struct LossMoment {
    const char* name;
    // Brings the session to the moment of the loss.
    std::function<void()> before;
};

// The three rounds share one window: each heals the loss of the round before, brings the session
// to its moment, then loses the stream again.
TEST_F(AudioLossTest, ALossShowsWithinATickAndLeavesNothingToStartOrDump) {
    const LossMoment moments[] = {
        {"live audio", [this] { play(0.5, 0.5f); }},
        {"fading out to the delay",
         [this] {
             frame->on_start_delay_clicked();
             // 0.3 s rounds up to 13 blocks of 1024 frames, about 0.302 s. That has to stay below
             // FADE_DURATION, or the loss would no longer fall within the fade.
             play(0.3, 0.5f);
         }},
        {"in delay", [this] { enter_delay(); }},
    };
    for (const LossMoment& moment : moments) {
        SCOPED_TRACE(moment.name);
        if (frame->session().audio_lost()) {
            // The devices never went: the last round's loss heals.
            frame->session()._retry_lost_audio();
        }
        // The moments play through this stream, so a failed heal has to end the test here.
        ASSERT_TRUE(frame->session().stream);
        moment.before();
        frame->_update_meters();
        settle();
        // Holds on to the fake stream, because the session drops its own pointer on the loss and
        // the closed flag is read after that.
        const auto dead = audio->last_stream();
        mark_log();
        boxes.clear();

        lose_the_stream();
        EXPECT_EQ(status(), LOST_TEXT);
        EXPECT_TRUE(dead->closed) << "the dead stream is let go at once";
        EXPECT_EQ(frame->session().stream, nullptr);
        EXPECT_EQ(frame->vu_meter_L->GetValue(), 0);
        EXPECT_EQ(frame->vu_meter_R->GetValue(), 0);
        EXPECT_FALSE(frame->meters.lamp.is_on);
        frame->_update_meters();  // later ticks report nothing new
        settle();
        EXPECT_EQ(count_new(std::string("Audio lost: ") + SERVER_GONE), 1u);
        EXPECT_EQ(errors_logged(), 1u) << ::testing::PrintToString(new_messages());
        EXPECT_FALSE(frame->_delay_can_dump());
        EXPECT_FALSE(frame->dump_button->is_armed());
        EXPECT_FALSE(frame->animated_delay_button->is_animation_active());

        // DUMP from every trigger finds nothing to dump: no Audit Trail of old audio.
        frame->on_dump_clicked();
        frame->_on_global_dump();
        // The global DUMP only posts to the window and the Audit Trail is written in its own time,
        // so an empty folder proves something only after events have run.
        pump_events_for(100ms);
        EXPECT_TRUE(audit_entries().empty());
        EXPECT_EQ(status(), LOST_TEXT);

        // START DELAY refuses as before the first stream.
        frame->on_start_delay_clicked();
        settle();
        // The boxes were last cleared before the loss, so a count of one also shows that neither
        // the loss nor the two DUMPs opened a box.
        ASSERT_EQ(boxes.size(), 1u);
        // SetUp() loaded a filler and the engine checks that first, so this text means the delay
        // line went with the stream.
        EXPECT_EQ(boxes[0].text, "Delay buffer is not ready. Check audio settings.");
        EXPECT_EQ(boxes[0].title, "Cannot Start Delay");
        EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
        EXPECT_EQ(status(), LOST_TEXT);
    }
}

// The server went away after the last tick: the commands see it before they act.
TEST_F(AudioLossTest, CommandsRightAfterALossFindItBeforeTheNextTick) {
    enter_delay();
    // Set without the tick that lose_the_stream() adds, which leaves the DUMP below to discover
    // the loss itself.
    audio->last_stream()->lost_reason = SERVER_GONE;
    frame->on_dump_clicked();
    pump_events_for(100ms);
    EXPECT_EQ(status(), LOST_TEXT);
    EXPECT_TRUE(audit_entries().empty()) << "an Audit Trail of the audio from before the loss";

    // A fresh stream for the second command, since the DUMP above already used up the first loss.
    ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
    audio->last_stream()->lost_reason = SERVER_GONE;
    boxes.clear();
    frame->on_start_delay_clicked();
    settle();
    EXPECT_EQ(status(), LOST_TEXT);
    EXPECT_FALSE(frame->animated_delay_button->is_animation_active());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delay buffer is not ready. Check audio settings.");
}

TEST_F(AudioLossTest, AStreamThatStopsDeliveringIsLostWhileOneThatDeliversIsNot) {
    // Each pass of the loop below plays one block (0.02 s rounds up to 1024 frames) and then
    // handles events for 20 ms, so the gaps stay far under this limit. The 800 ms total is well
    // over twice the limit, so a check that ignored the deliveries would have fired by then.
    frame->session().stream_silence_limit_seconds = 0.3;
    // The meter timer runs on its own here; the test is the audio thread.
    const auto until = std::chrono::steady_clock::now() + 800ms;
    while (std::chrono::steady_clock::now() < until) {
        play(0.02);
        pump_events_for(20ms);
    }
    EXPECT_FALSE(frame->session().audio_lost()) << status();

    // Nothing plays from here on, so the silence grows past the limit; the 5 s only bounds the
    // wait.
    ASSERT_TRUE(pump_events_until([&] { return frame->session().audio_lost(); }, 5s));
    EXPECT_EQ(status(), "Audio lost: no audio from the devices. Reconnecting...");
    EXPECT_EQ(count_new("Audio lost: no audio from the devices"), 1u);
    EXPECT_TRUE(audio->last_stream()->closed);
}

TEST_F(AudioLossTest, TheRetryTimerReopensTheDevicesWhenTheyReturn) {
    // A copy, because the fake's own list is emptied below and has to come back unchanged.
    const std::vector<DeviceRecord> devices = audio->devices;
    lose_the_stream();
    audio->devices.clear();
    audio->list_fails = true;  // the server is down
    pump_events_for(2500ms);   // at least one retry, while the server is away
    EXPECT_EQ(status(), LOST_TEXT);
    EXPECT_EQ(audio->open_streams(), 0);

    // No events are handled between these two lines, so the timer cannot retry against a
    // half-restored server.
    audio->list_fails = false;
    audio->devices = devices;
    ASSERT_TRUE(pump_events_until([&] { return frame->session().stream != nullptr; }, 5s));
    EXPECT_EQ(status(), READY_TEXT);
    EXPECT_FALSE(frame->session().audio_lost());
    EXPECT_EQ(count_new("Audio reconnected in=In out=Out"), 1u);
    EXPECT_TRUE(boxes.empty());
}

// What the fake library offers after a loss, and what the retry has to make of it. list_fails
// stops the retry at the device list, open_fails only once both devices have been found.
struct Return {
    const char* name;
    std::vector<DeviceRecord> devices;
    bool list_fails = false;
    bool open_fails = false;
    // The index of "In" the reopened stream runs on; none when it must stay lost.
    std::optional<int> reopened_input;
    // Read only when reopened_input is none.
    const char* quiet_failure = "";  // the warning logged once while it stays lost
};

TEST_F(AudioLossTest, TheRetryReopensOnlyTheChosenDevicesByName) {
    const Return returns[] = {
        {"the server is still away",
         {},
         true,
         false,
         std::nullopt,
         "Audio reconnect failed: no device list: Fake library failure"},
        {"other devices at the same places",
         {device(0, "Other In", 2, 0), device(1, "Other Out", 0, 2)},
         false,
         false,
         std::nullopt,
         "Audio reconnect failed: input \"In\" not present"},
        // The server moved the capture to the output's monitor: no feedback loop.
        {"only the output is back",
         {device(0, "Out.monitor", 2, 0), device(1, "Out", 0, 2)},
         false,
         false,
         std::nullopt,
         "Audio reconnect failed: input \"In\" not present"},
        {"the devices are back but refuse to open",
         {device(0, "In", 2, 0), device(1, "Out", 0, 2)},
         false,
         true,
         std::nullopt,
         "Audio reconnect failed: reopen failed: Device unavailable"},
        {"the devices are back", {device(0, "In", 2, 0), device(1, "Out", 0, 2)}, false, false, 0},
        {"the devices are back at other places",
         {device(0, "Other In", 2, 0), device(1, "Out", 0, 2), device(2, "In", 2, 0)},
         false,
         false,
         2},
    };
    for (const Return& r : returns) {
        SCOPED_TRACE(r.name);
        // The round before may have left the fake failing or with other devices, and the restart
        // below needs both devices present and willing to open.
        audio->list_fails = false;
        audio->open_fails = false;
        use_devices({device(0, "In", 2, 0), device(1, "Out", 0, 2)});
        // Null after a round that stayed lost; a round that reopened leaves its stream running for
        // the next loss.
        if (!frame->session().stream) {
            ASSERT_TRUE(frame->session().configure_and_start_stream("In", "Out"));
        }
        lose_the_stream();
        // Taken after the loss, so the dead stream is already counted and a single reopen adds
        // exactly one.
        const std::size_t streams_before = audio->streams.size();
        mark_log();
        boxes.clear();

        audio->devices = r.devices;
        audio->list_fails = r.list_fails;
        audio->open_fails = r.open_fails;
        frame->session()._retry_lost_audio();
        // The second call checks repetition: a retry that fails again must not log its warning
        // twice, and one after a successful reopen must not open another stream.
        frame->session()._retry_lost_audio();
        settle();
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_FALSE(frame->session()._silent_audio_errors) << "the retry's silence ends with it";
        if (!r.reopened_input) {
            EXPECT_TRUE(frame->session().audio_lost());
            EXPECT_EQ(status(), LOST_TEXT);
            EXPECT_EQ(frame->session().stream, nullptr);
            EXPECT_EQ(audio->open_streams(), 0);
            EXPECT_EQ(count_new(r.quiet_failure), 1u) << ::testing::PrintToString(new_messages());
            // Together with the line above, this shows the warning is the only thing logged over
            // both retries.
            EXPECT_EQ(new_messages().size(), 1u) << ::testing::PrintToString(new_messages());
            continue;
        }
        EXPECT_FALSE(frame->session().audio_lost());
        EXPECT_EQ(status(), READY_TEXT);
        ASSERT_EQ(audio->streams.size(), streams_before + 1) << "one reopen, not one per retry";
        const auto reopened = audio->last_stream();
        EXPECT_TRUE(reopened->started);
        EXPECT_EQ(reopened->request.input_device.name, "In");
        // In the last case "In" has moved from index 0 to 2 and "Other In" sits at 0, so reopening
        // by the old index would capture the wrong device.
        EXPECT_EQ(reopened->request.input_device.index, *r.reopened_input);
        EXPECT_EQ(reopened->request.output_device.name, "Out");
        EXPECT_EQ(count_new("Audio reconnected in=In out=Out"), 1u);
        EXPECT_EQ(frame->session().saved_input_name, "In");
    }
}

TEST_F(AudioLossTest, AfterAReconnectTheAuditTrailHoldsNoAudioFromBeforeTheLoss) {
    // At 0.9 against the later 0.25, any sample kept from here would stand out in the recording,
    // which spans 60 s and so reaches back well past the loss.
    play(1.0, 0.9f);  // loud before the loss
    lose_the_stream();
    frame->session()._retry_lost_audio();
    ASSERT_TRUE(frame->session().stream);
    enter_delay();  // quiet after the return
    frame->on_dump_clicked();
    ASSERT_TRUE(wait_for_audit_status());
    ASSERT_EQ(audit_entries().size(), 1u);
    const WavFile wav = read_wav(audit_folder.path() / audit_entries()[0]);
    // Compared by magnitude: in a signed comparison a leftover trough of -0.9 would lose to a new
    // peak of 0.25.
    const auto loudest =
        std::max_element(wav.samples.begin(), wav.samples.end(),
                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LE(std::fabs(*loudest), INPUT_AMPLITUDE + 0.01) << "audio from before the loss";
}

TEST_F(AudioLossTest, ChoosingNoDevicesEndsTheRetries) {
    lose_the_stream();
    frame->session().on_reset_clicked();
    // Both devices are still listed, so a retry that was still pending would succeed here and show
    // up as an open stream.
    frame->session()._retry_lost_audio();
    EXPECT_FALSE(frame->session().audio_lost());
    EXPECT_EQ(audio->open_streams(), 0);
    EXPECT_NE(status(), LOST_TEXT);
}

}  // namespace
}  // namespace velmora::testing
