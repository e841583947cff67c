// The capture against the real sound server of the test session: players of
// known tones, told apart by frequency in what the capture records.
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "capture/audio_client_calls.h"
#include "capture/candidate_processes.h"
#include "capture/process_loopback_capture.h"
#include "e2e/child_process.h"
#include "support/process_test_support.h"
#include "tone_analysis.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;

// The rate of the sox tone files and of OwnTone's stream, and the one level() measures with.
constexpr int RATE = 44100;
constexpr double AUDIBLE = 0.02;  // a tone at amplitude 0.3 measures about 0.3
// One hundredth of the 0.3 a played tone measures. The gap up to AUDIBLE is deliberate room: a
// level of 0.01 passes neither as heard nor as absent.
constexpr double INAUDIBLE = 0.003;

// Shares one folder of generated tones among the tests of the suite, since making the files for
// each test would cost time. The helpers start players in different family relations to the test
// process, which is what include and exclude modes depend on.
class LoopbackAudio : public ::testing::Test {
  protected:
    // Runs once before the first test. Each tone lasts 60 seconds, longer than a test needs, so a
    // player does not run dry while it is being recorded.
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryFolder();
        for (int frequency : {440, 1000}) {
            const auto path = tone_path(frequency);
            const auto result =
                e2e::run_command({"sox", "-n", "-r", "44100", "-c", "2", path, "synth", "60",
                                  "sine", std::to_string(frequency), "vol", "0.3"});
            // Leaves the set-up at the first tone that sox could not make.
            ASSERT_EQ(result.exit_code, 0);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Used both to write the files and to play them, so the two cannot disagree on a name.
    static std::string tone_path(int frequency) {
        return (folder_->path() / ("tone" + std::to_string(frequency) + ".wav")).string();
    }
    std::filesystem::path log() const { return folder_->path() / "players.log"; }

    // The client name, such as "tone440", is what the listing test later looks for as the window
    // title.
    std::unique_ptr<ChildProcess> play(int frequency) {
        auto player = std::make_unique<ChildProcess>(
            std::vector<std::string>{"paplay", "--client-name=tone" + std::to_string(frequency),
                                     "--device=velmora_in", tone_path(frequency)},
            log());
        return player;
    }

    // A shell that starts the player as its child after a moment.
    std::unique_ptr<ChildProcess> play_as_child(int frequency) {
        // The trailing `true` gives the shell something left to do, so it cannot replace itself
        // with paplay; the player stays a child with a PID of its own.
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "sh", "-c",
                "sleep 0.5; paplay --device=velmora_in '" + tone_path(frequency) + "'; true"},
            log());
    }

    // What the capture records in `span`, after the streams have settled.
    static std::vector<float> record(ProcessLoopbackCapture& capture,
                                     std::chrono::milliseconds span = 1500ms) {
        // Blocks for 700 ms plus `span`, so the players must still be sounding that long after the
        // call.
        std::this_thread::sleep_for(700ms);
        // Takes up to one second of frames and drops them, which covers the 700 ms just waited.
        capture.read(RATE);  // what came while the streams settled
        std::this_thread::sleep_for(span);
        // Frames for the span: 1500 ms gives 44100 × 1500 / 1000 = 66150. If fewer have arrived,
        // the read fills the rest with zeros.
        const auto block = capture.read(static_cast<int>(RATE * span.count() / 1000));
        return block.samples();
    }

    static double level(const std::vector<float>& samples, double frequency) {
        return testing::tone_level(samples, 2, 0, frequency, RATE);
    }

    // A player that is not a descendant of this process: its shell parent
    // ends at once, so it belongs to nobody's tree but its own.
    class DetachedPlayer {
      public:
        explicit DetachedPlayer(const std::string& path) {
            // The shell puts paplay in the background, prints its PID with `$!` and ends. The
            // redirection keeps paplay off the shell's output, so that holds only the number.
            const auto result =
                e2e::run_command({"sh", "-c",
                                  "paplay --client-name=detached --device=velmora_in '" + path +
                                      "' >/dev/null 2>&1 & echo $!"});
            // atoi gives 0 when no number was printed; the test checks pid() for that.
            pid_ = std::atoi(result.output.c_str());
        }
        ~DetachedPlayer() {
            // kill() with 0 or a negative number signals whole process groups, this test's own
            // among them, so only a real PID gets through.
            if (pid_ > 0) {
                ::kill(pid_, SIGTERM);
            }
        }
        // A copy would send the signal a second time, to a PID that may be gone or reused by then.
        DetachedPlayer(const DetachedPlayer&) = delete;
        DetachedPlayer& operator=(const DetachedPlayer&) = delete;
        int pid() const { return pid_; }

      private:
        int pid_ = 0;
    };

    // Gives freshly started players time to connect to the server and open their streams before
    // the capture looks for them.
    static void wait_for_players() { std::this_thread::sleep_for(800ms); }

    static testing::TemporaryFolder* folder_;
};

testing::TemporaryFolder* LoopbackAudio::folder_ = nullptr;

// Plays a 3 kHz tone from this process itself, as the program's own output.
class OwnTone {
  public:
    OwnTone() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, RATE, 2};
        int error = 0;
        // Plays to another sink than the players use. On failure the result is null, no thread
        // starts and playing() returns false.
        simple_ = pa_simple_new(nullptr, "own output", PA_STREAM_PLAYBACK, "velmora_out",
                                "own tone", &spec, nullptr, nullptr, &error);
        if (simple_ != nullptr) {
            thread_ = std::thread([this] {
                // 441 stereo frames are 10 ms at 44100 Hz, so the loop looks at `stop_` about once
                // per block.
                std::vector<float> block(2 * 441);
                std::size_t n = 0;
                while (!stop_) {
                    // `n` runs on across blocks while `i` restarts, which keeps the sine
                    // continuous; a jump at each block edge would spread energy to other
                    // frequencies and blur the measurement.
                    for (std::size_t i = 0; i < 441; ++i, ++n) {
                        const float v =
                            0.3f * static_cast<float>(std::sin(2 * M_PI * 3000.0 * n / RATE));
                        block[2 * i] = block[2 * i + 1] = v;
                    }
                    int e = 0;
                    // Blocks while the server's buffer is full, which paces the loop without a
                    // sleep.
                    pa_simple_write(simple_, block.data(), block.size() * sizeof(float), &e);
                }
            });
        }
    }
    ~OwnTone() {
        // The order matters: stop the loop, join the thread, and only then free the stream, which
        // the thread writes to until it ends.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (simple_ != nullptr) {
            pa_simple_free(simple_);
        }
    }
    bool playing() const { return simple_ != nullptr; }

  private:
    pa_simple* simple_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Both tones sound together, so the missing 1000 Hz shows that the capture chose by process and
// did not simply record the sink.
TEST_F(LoopbackAudio, IncludeModeCapturesOnlyTheChosenPlayer) {
    auto low = play(440);
    auto high = play(1000);
    wait_for_players();
    ProcessLoopbackCapture capture(low->pid(), MODE_INCLUDE);
    capture.start();
    const auto samples = record(capture);
    capture.stop();
    EXPECT_GT(level(samples, 440), AUDIBLE);
    EXPECT_LT(level(samples, 1000), INAUDIBLE);
}

TEST_F(LoopbackAudio, ExcludeModeOnOurOwnPidCapturesEveryoneButUs) {
    OwnTone own;
    ASSERT_TRUE(own.playing());
    // Detached on purpose: players started with play() would be children of this process and would
    // fall under the exclusion of its tree.
    DetachedPlayer low(tone_path(440));
    DetachedPlayer high(tone_path(1000));
    ASSERT_GT(low.pid(), 0);
    wait_for_players();
    ProcessLoopbackCapture capture(static_cast<int>(::getpid()), MODE_EXCLUDE);
    capture.start();
    const auto samples = record(capture);
    capture.stop();
    EXPECT_GT(level(samples, 440), AUDIBLE);
    EXPECT_GT(level(samples, 1000), AUDIBLE);
    EXPECT_LT(level(samples, 3000), INAUDIBLE) << "our own output must never be captured";
}

TEST_F(LoopbackAudio, APlayerStartedLaterAsAChildOfTheChosenProcessIsCaptured) {
    // A player outside the shell's tree, so the final check on 1000 Hz has something to keep out.
    auto other = play(1000);
    auto shell = play_as_child(440);
    ProcessLoopbackCapture capture(shell->pid(), MODE_INCLUDE);
    capture.start();  // before the child exists
    // A loaded machine may take a few seconds to start the player: look at
    // one second at a time until its tone arrives.
    std::vector<float> samples;
    // A round takes 700 ms to settle and 1 s to record, so eight take about 14 seconds, well
    // within the 60-second tone. `samples` keeps the last round, and both checks below judge that
    // one.
    for (int second = 0; second < 8; ++second) {
        samples = record(capture, 1000ms);
        if (level(samples, 440) > AUDIBLE) {
            break;
        }
    }
    capture.stop();
    EXPECT_GT(level(samples, 440), AUDIBLE);
    EXPECT_LT(level(samples, 1000), INAUDIBLE);
}

TEST_F(LoopbackAudio, AProcessWithoutAudioIsSilenceNotAnError) {
    ChildProcess quiet({"sleep", "30"}, log());
    ProcessLoopbackCapture capture(quiet.pid(), MODE_INCLUDE);
    capture.start();
    const auto samples = record(capture, 500ms);
    capture.stop();
    // Compared with exact zeros rather than a threshold: no stream means digital silence, not low
    // noise.
    EXPECT_EQ(samples, std::vector<float>(samples.size(), 0.0f));
}

TEST_F(LoopbackAudio, APidThatDoesNotRunIsRefused) {
    ChildProcess gone({"true"}, log());
    const auto pid = gone.pid();
    // The process must have ended before the capture starts, or its PID would still be accepted.
    while (gone.running()) {
        std::this_thread::sleep_for(10ms);
    }
    ProcessLoopbackCapture capture(pid, MODE_INCLUDE);
    try {
        capture.start();
        FAIL() << "started on a process that does not run";
    } catch (const CaptureError& e) {
        // The code is the one platform::E_INVALIDARG prints as.
        EXPECT_STREQ(e.what(), "Activation failed: 0x80070057");
    }
    // stop() must also be harmless after a start that failed.
    capture.stop();
}

// Neither player has a window: the list comes from the server's streams. The
// background one plays from under a shell, which must not stand for it.
TEST_F(LoopbackAudio, EveryPlayingProgramIsListedWithoutAWindowByItsStreamName) {
    const auto player = play(440);
    // The closing `:` keeps the shell alive as paplay's parent, so there are two processes that
    // the stream could be credited to.
    const ChildProcess background(
        {"sh", "-c",
         "paplay --client-name='Background playout' --device=velmora_in " + tone_path(1000) +
             "; :"},
        log());
    std::vector<ProcessRecord> records;
    // Holds `records` by reference and so searches the latest list. An iterator it returns is
    // valid only until `records` is assigned again, which is why the loop's results are looked up
    // anew below.
    const auto find = [&records](const std::string& title) {
        return std::find_if(records.begin(), records.end(),
                            [&](const ProcessRecord& r) { return r.window_title == title; });
    };
    // Polls because the players connect at their own pace: 60 rounds with 50 ms between them, at
    // least 3 seconds in all before giving up.
    for (int i = 0; i < 60; ++i) {
        records = list_candidate_processes().records;
        if (find("tone440") != records.end() && find("Background playout") != records.end()) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    const auto direct = find("tone440");
    // Must be an ASSERT, since the next lines dereference the iterator.
    ASSERT_NE(direct, records.end()) << ::testing::PrintToString(records.size());
    EXPECT_EQ(direct->pid, static_cast<std::uint32_t>(player->pid()));
    // The label starts with the executable's name, pacat, although the player was started as
    // paplay.
    EXPECT_EQ(direct->label, "pacat \u2014 tone440 (PID " + std::to_string(player->pid()) + ")");

    const auto behind_shell = find("Background playout");
    ASSERT_NE(behind_shell, records.end());
    // The listed PID is read back from the system to show that it is paplay itself, with the shell
    // as its parent, and not the shell.
    const auto process = platform::read_process(behind_shell->pid);
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(process->args.at(0), "paplay");
    EXPECT_EQ(process->parent_pid, static_cast<std::uint32_t>(background.pid()));
    // The test process must not offer itself as a source.
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [](const ProcessRecord& r) {
        return r.pid == static_cast<std::uint32_t>(::getpid());
    }));
}

}  // namespace
}  // namespace velmora
