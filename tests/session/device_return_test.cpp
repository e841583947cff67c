// What happens when the device goes and comes back, without a window: the
// loss noticed, the dead stream let go, and the same two devices, by name,
// reopened by the retries once both are back, never another device meanwhile.
#include <chrono>
#include <thread>

#include "session/session_fixture.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char SERVER_GONE[] = "the sound server went away";
// This is SERVER_GONE between the fixed words of the status, so the two must change together.
constexpr char LOST_TEXT[] = "Audio lost: the sound server went away. Reconnecting...";
const std::string READY_TEXT = "Audio ready \u00b7 in: In \u00b7 out: Out";

class DeviceReturnTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        use_devices(all_devices);
        ASSERT_TRUE(session->configure_and_start_stream("In", "Out"));
        mark_log();
    }

    // The cases take single devices from this list while they change the fake's own. Other Out is
    // there as a device that a retry could wrongly fall back on.
    const std::vector<DeviceRecord> all_devices{device(0, "In", 2, 0), device(1, "Out", 0, 2),
                                                device(2, "Other Out", 0, 2)};
};

TEST_F(DeviceReturnTest, AReportedLossLetsGoOfTheStreamAndWaitsForTheSameDevices) {
    const auto dead = audio->last_stream();
    // Arms DUMP first, so that the check below shows the loss disarming it.
    session->proc->begin_delay();
    // Plays the server's death: the stream only reports a reason, and the session learns of it at
    // its next health check, called here by hand.
    dead->lost_reason = SERVER_GONE;
    session->_check_stream_health();

    EXPECT_TRUE(session->audio_lost());
    EXPECT_TRUE(dead->closed);
    EXPECT_EQ(session->stream, nullptr);
    EXPECT_EQ(listener.losses, 1) << "the meters fall at once";
    EXPECT_EQ(listener.status(), LOST_TEXT);
    EXPECT_FALSE(session->proc->can_dump()) << "DUMP is disarmed with the delay reset";
    EXPECT_TRUE(reconnect.running());
    EXPECT_EQ(reconnect.interval, RECONNECT_INTERVAL_MS);
    EXPECT_EQ(count_new(std::string("Audio lost: ") + SERVER_GONE), 1u);

    // The next look finds nothing new to report.
    session->_check_stream_health();
    EXPECT_EQ(listener.losses, 1);
}

struct AbsentCase {
    const char* name;
    std::function<void(FakeAudio&)> arrange;
    // The end of the log line, after "Audio reconnect failed: ".
    const char* failure;
};

TEST_F(DeviceReturnTest, RetriesStayQuietUntilBothDevicesAreBackAndOpenNoOther) {
    audio->last_stream()->lost_reason = SERVER_GONE;
    session->_check_stream_health();
    const AbsentCase cases[] = {
        {"no device list", [](FakeAudio& a) { a.list_fails = true; },
         "no device list: Fake library failure"},
        {"input away",
         [this](FakeAudio& a) {
             // Index 0 is now another device, so a retry that went by the old index and not by
             // name would open Line In.
             a.devices = {device(0, "Line In", 2, 0), all_devices[1]};
         },
         "input \"In\" not present"},
        {"output away",
         [this](FakeAudio& a) {
             a.devices = {all_devices[0], device(1, "Other Out", 0, 2)};
         },
         "output \"Out\" not present"},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the first case; the later two replace the device list themselves.
        audio->list_fails = false;
        c.arrange(*audio);
        const std::size_t streams_before = audio->streams.size();
        listener.statuses.clear();
        mark_log();

        session->_retry_lost_audio();
        session->_retry_lost_audio();
        // The fake keeps a record of each stream it opened, even a closed one, so an unchanged
        // count rules out a try that was opened and closed again.
        EXPECT_EQ(audio->streams.size(), streams_before) << "nothing opened in their place";
        EXPECT_TRUE(session->audio_lost());
        EXPECT_TRUE(reconnect.running());
        EXPECT_TRUE(listener.boxes.empty());
        EXPECT_TRUE(listener.statuses.empty()) << "the lost status stays";
        EXPECT_EQ(count_new(std::string("Audio reconnect failed: ") + c.failure), 1u)
            << "each failure is logged once";
    }

    audio->list_fails = false;
    audio->devices = all_devices;
    mark_log();
    session->_retry_lost_audio();
    ASSERT_TRUE(session->stream);
    EXPECT_EQ(audio->last_stream()->request.input_device.name, "In");
    EXPECT_EQ(audio->last_stream()->request.output_device.name, "Out");
    EXPECT_FALSE(session->audio_lost());
    EXPECT_FALSE(reconnect.running());
    EXPECT_EQ(listener.status(), READY_TEXT);
    EXPECT_EQ(count_new("Audio reconnected in=In out=Out"), 1u);
}

TEST_F(DeviceReturnTest, AReconnectEndsWhenNoDevicesAreChosenAnyMore) {
    audio->last_stream()->lost_reason = SERVER_GONE;
    session->_check_stream_health();
    // Clears the chosen devices while the loss is still open, so the next retry has nothing to
    // reopen.
    session->on_reset_clicked();

    session->_retry_lost_audio();
    EXPECT_FALSE(session->audio_lost());
    EXPECT_FALSE(reconnect.running());
    EXPECT_EQ(count_new("Audio reconnect ended: no devices chosen"), 1u);
    EXPECT_EQ(session->stream, nullptr);
}

TEST_F(DeviceReturnTest, OnlyAStreamThatStopsDeliveringIsTakenForLost) {
    // The limit lies between two times below: blocks about 30 ms apart stay under 50 ms, while
    // without blocks the looks at about 0, 30 and 60 ms pass it at the third.
    session->stream_silence_limit_seconds = 0.05;
    for (const bool delivers : {true, false}) {
        SCOPED_TRACE(delivers ? "delivers" : "silent");
        // Only needed if the delivering pass was wrongly taken for lost: it reopens the stream so
        // that the silent pass can still run.
        if (session->audio_lost()) {
            session->_retry_lost_audio();
        }
        ASSERT_TRUE(session->stream);
        // The first block ends the new stream's grace.
        ASSERT_TRUE(pump());
        for (int look = 0; look < 6; ++look) {
            if (delivers) {
                ASSERT_TRUE(pump());
            }
            session->_check_stream_health();
            std::this_thread::sleep_for(30ms);
        }
        EXPECT_EQ(session->audio_lost(), !delivers);
        if (!delivers) {
            EXPECT_EQ(listener.status(), "Audio lost: no audio from the devices. Reconnecting...");
        }
    }
}

}  // namespace
}  // namespace velmora::testing
