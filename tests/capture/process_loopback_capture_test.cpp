/*
 * Tests the capture's life cycle and sample conversion against the scripted FakeLoopbackSystem, so
 * no sound server is needed. A test sets the script, builds a capture on the fixture's environment
 * and starts it, then feeds packets through the fake client or lets a step fail, and checks the
 * error text, the frames read and the fake's counters. The script must be set before start(),
 * because the activation copies it into the client. The time-out tests rely on the order of their
 * delays, so changing one number means checking the others.
 */
#include <gtest/gtest.h>

#include <thread>

#include "capture/audio_client_calls.h"
#include "capture/process_loopback_capture.h"
#include "fake_loopback_system.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeLoopbackSystem;
using testing::FakePacket;

// Each test gets its own system, shared with the captures built on it, so a thread that outlives
// its capture still has a system to finish with.
class CaptureFixture : public ::testing::Test {
  protected:
    std::shared_ptr<FakeLoopbackSystem> system = std::make_shared<FakeLoopbackSystem>();

    // Start and activation time-outs are parameters because they are separate waits: start() gives
    // up after the first, the capture's thread after the second.
    CaptureEnvironment environment(std::chrono::milliseconds start = 2s,
                                   std::chrono::milliseconds activation = 2s) {
        CaptureEnvironment e;
        e.system = system;
        e.supported = [] { return true; };
        e.start_timeout = start;
        e.activation_timeout = activation;
        e.stop_timeout = 1s;
        e.wait_timeout = 10ms;
        return e;
    }

    // PID 77 names no real process; the fake only records it.
    std::unique_ptr<ProcessLoopbackCapture> make(std::string_view mode = MODE_INCLUDE,
                                                 int channels = 2) {
        return std::make_unique<ProcessLoopbackCapture>(77, mode, 44100, channels, 1024, 2.0,
                                                        environment());
    }

    // An empty string means that start() succeeded. Only CaptureError is turned into text, so
    // another exception fails the test.
    static std::string start_error(ProcessLoopbackCapture& capture) {
        try {
            capture.start();
        } catch (const CaptureError& e) {
            return e.what();
        }
        return "";
    }

    // Waits until the ring holds `frames`, or a second passes.
    static bool wait_for_frames(ProcessLoopbackCapture& capture, std::size_t frames) {
        // 100 rounds of 10 ms. Polling is needed because packets reach the ring on the capture's
        // own thread.
        for (int i = 0; i < 100; ++i) {
            if (capture.buffered_frames() >= frames) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// With both faults present, no support and the mode "sideways", the support error must win. Both
// come from the constructor, before any start().
TEST_F(CaptureFixture, RefusesWithoutSupportFirstThenABadMode) {
    auto e = environment();
    e.supported = [] { return false; };
    try {
        ProcessLoopbackCapture capture(1, "sideways", 44100, 2, 1024, 2.0, e);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Process loopback requires a sound server that speaks the PulseAudio "
                     "protocol (PulseAudio, or PipeWire with pipewire-pulse)");
    }
    // Modes are matched exactly: other capitals and the empty string are refused.
    for (const char* mode : {"Include", "EXCLUDE", ""}) {
        try {
            ProcessLoopbackCapture capture(1, mode, 44100, 2, 1024, 2.0, environment());
            FAIL() << mode;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "mode must be 'include' or 'exclude'");
        }
    }
}

TEST_F(CaptureFixture, CapturesPacketsAsFloatsAndSilentPacketsAsZeros) {
    auto capture = make(MODE_EXCLUDE);
    capture->start();
    EXPECT_EQ(system->last_pid, 77u);
    EXPECT_FALSE(system->last_include);
    auto client = system->client();
    ASSERT_TRUE(client->started);
    EXPECT_EQ(client->stream_flags, 0x88060000u);
    // Two channels of 16 bits are 2 × 2 = 4 bytes a frame, and 4 × 44100 = 176400 bytes a second.
    EXPECT_EQ(client->requested.block_align, 4);
    EXPECT_EQ(client->requested.avg_bytes_per_sec, 4u * 44100u);
    EXPECT_EQ(client->requested.bits_per_sample, 16);

    // Samples are divided by 32768: 16384 becomes 0.5 and -32768 becomes -1.0, while 32767 stays
    // just below 1.
    client->deliver({{16384, -32768, 0, 32767}, 2, 0});
    // The non-zero samples are there to be ignored: under the silent flag the frame must come out
    // as zeros.
    client->deliver({{1000, 1000}, 1, platform::AUDCLNT_BUFFERFLAGS_SILENT});
    ASSERT_TRUE(wait_for_frames(*capture, 3));
    // Three frames are buffered and four requested, so the last pair of zeros is padding.
    const AudioBlock block = capture->read(4);
    EXPECT_EQ(block.samples(),
              (std::vector<float>{0.5f, -1.0f, 0.0f, 32767.0f / 32768.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    capture->stop();
    EXPECT_TRUE(client->stopped);
    // Both packets must be released, the silent one included.
    EXPECT_EQ(client->capture()->released(), 2);
    // One successful thread_initialize is balanced by one thread_uninitialize once the thread
    // ends.
    EXPECT_EQ(system->uninitialized, 1);
}

// One failing step: `arrange` changes the fake before the capture exists, and `expected` is the
// full text that start() must raise.
struct StartFailure {
    const char* name;
    std::function<void(FakeLoopbackSystem&)> arrange;
    const char* expected;
};

class StartFailures : public CaptureFixture, public ::testing::WithParamInterface<StartFailure> {};

// The failure happens on the capture's thread but must surface from start() in the caller. The
// stop() afterwards must work and leave no thread behind.
TEST_P(StartFailures, StartRaisesTheFailingStepsText) {
    GetParam().arrange(*system);
    auto capture = make();
    EXPECT_EQ(start_error(*capture), GetParam().expected);
    capture->stop();
    EXPECT_FALSE(capture->thread_alive());
}

// The cases follow the steps of a start, from thread set-up to the running stream. The event case
// has no code in its text because create_event reports failure by a null pointer. The last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartFailures,
    ::testing::Values(
        StartFailure{"thread_init", [](auto& s) { s.thread_init = platform::E_FAIL; },
                     "CoInitializeEx failed: 0x80004005"},
        StartFailure{"activation", [](auto& s) { s.script.activation = platform::E_INVALIDARG; },
                     "Activation failed: 0x80070057"},
        StartFailure{
            "initialize",
            [](auto& s) { s.script.client.initialize = platform::AUDCLNT_E_UNSUPPORTED_FORMAT; },
            "IAudioClient.Initialize failed: 0x88890008"},
        StartFailure{"event", [](auto& s) { s.event_fails = true; }, "CreateEventW failed"},
        // Success is reported only once the stream runs, so a failing start is
        // an error rather than silence reported as running.
        StartFailure{
            "stream_start",
            [](auto& s) { s.script.client.start = platform::AUDCLNT_E_DEVICE_INVALIDATED; },
            "IAudioClient.Start failed: 0x88890004"}),
    [](const auto& info) { return std::string(info.param.name); });

// RPC_E_CHANGED_MODE is a failure code, yet it only says that the thread already has another COM
// mode, so the capture goes on. As this initialization did not succeed, it must not be balanced by
// an uninitialize.
TEST_F(CaptureFixture, AThreadInAnotherApartmentRunsAndIsNotTornDown) {
    system->thread_init = platform::RPC_E_CHANGED_MODE;
    auto capture = make();
    capture->start();
    capture->stop();
    EXPECT_EQ(system->uninitialized, 0);
}

// The start time-out of 200 ms ends before the activation's 400 ms, so the caller gets its error
// while the thread is still waiting.
TEST_F(CaptureFixture, TimesOutWhileTheActivationHangsThenEndsWithItsOwnTimeOut) {
    system->script.never = true;
    ProcessLoopbackCapture capture(77, MODE_INCLUDE, 44100, 2, 1024, 2.0,
                                   environment(200ms, 400ms));
    EXPECT_EQ(start_error(capture), "Timed out starting process loopback capture");
    EXPECT_TRUE(capture.thread_alive());
    // About 600 ms have passed since the start after this sleep, beyond the 400 ms at which the
    // thread gives up by itself.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(capture.thread_alive());
    EXPECT_EQ(capture.last_error(), "Process loopback activation timed out");
}

// The timeline: start() gives up at 100 ms, stop() about 50 ms later, the object is destroyed, and
// the activation completes at 300 ms with nobody left to want it.
TEST_F(CaptureFixture, ALateActivationAfterAStopThatGaveUpNeverCaptures) {
    system->script.delay = 300ms;
    auto e = environment(100ms, 2s);
    e.stop_timeout = 50ms;
    auto capture =
        std::make_unique<ProcessLoopbackCapture>(77, MODE_INCLUDE, 44100, 2, 1024, 2.0, e);
    EXPECT_EQ(start_error(*capture), "Timed out starting process loopback capture");
    capture->stop();  // gives up on the thread, which still waits for its activation
    capture.reset();  // and the object goes while that thread lives
    // Outlasts the completion at 300 ms, so a capture started by mistake would show by now.
    std::this_thread::sleep_for(500ms);
    auto client = system->client();
    EXPECT_FALSE(client->started) << "the abandoned thread must not start a capture";
}

TEST_F(CaptureFixture, ARestartAfterAnAbandonedThreadRunsOneCapture) {
    system->script.delay = 300ms;
    auto e = environment(100ms, 2s);
    e.stop_timeout = 50ms;
    ProcessLoopbackCapture capture(77, MODE_INCLUDE, 44100, 2, 1024, 2.0, e);
    EXPECT_NE(start_error(capture), "");
    capture.stop();
    ASSERT_EQ(system->activations, 1);  // the first thread has read its script
    // Applies to the second activation only; the first completion already holds its own copy of
    // 300 ms.
    system->script.delay = 0ms;
    capture.start();  // a new thread with its own state
    // The latest client belongs to the second activation, as start() has returned and the first
    // was counted before it.
    auto second = system->client();
    // Long enough for the first activation's late completion to arrive and, if the two shared
    // state, disturb the running capture.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(system->activations, 2);
    EXPECT_TRUE(second->started);
    int running = 0;
    running += second->started && !second->stopped ? 1 : 0;
    EXPECT_EQ(running, 1);
    capture.stop();
}

// Here start() succeeds and the stream breaks on its first packet, so the error can only be read
// from last_error().
TEST_F(CaptureFixture, AFailureAfterStartLeavesBufferedFramesThenSilence) {
    system->script.client.get_buffer = platform::AUDCLNT_E_DEVICE_INVALIDATED;
    auto capture = make();
    // One frame put straight into the ring before the start; it must survive both the start and
    // the failure.
    capture->_push(std::vector<float>{0.25f, 0.25f}.data(), 1, 2);
    capture->start();
    // Without a queued packet the size would be 0 and there would be nothing to fetch, so the
    // scripted GetBuffer failure would not show.
    system->client()->deliver({{1, 1}, 1, 0});
    for (int i = 0; i < 100 && capture->thread_alive(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(capture->thread_alive());
    EXPECT_EQ(capture->last_error(), "GetBuffer failed: 0x88890004");
    // The first frame is the one pushed earlier, the second is padding: reading goes on without an
    // exception after the failure.
    EXPECT_EQ(capture->read(2).samples(), (std::vector<float>{0.25f, 0.25f, 0.0f, 0.0f}));
    capture->stop();
}

// Also covers stop() before any start, which must do nothing.
TEST_F(CaptureFixture, StartWhileRunningReturnsAtOnceAndStopTwiceIsHarmless) {
    auto capture = make();
    capture->stop();
    capture->start();
    capture->start();
    // The second start() found the capture running and made no further activation.
    EXPECT_EQ(system->activations, 1);
    capture->_push(std::vector<float>{1, 1}.data(), 1, 2);
    capture->stop();
    capture->stop();
    // stop() empties the ring, so the frame of ones pushed before it reads back as zeros.
    EXPECT_EQ(capture->read(1).samples(), (std::vector<float>{0, 0}));
    // A negative frame count gives an empty block.
    EXPECT_EQ(capture->read(-5).frames(), 0u);
}

}  // namespace
}  // namespace velmora
