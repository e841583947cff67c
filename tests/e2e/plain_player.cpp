#include "e2e/plain_player.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "e2e/program_rig.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char SINK[] = "velmora_beside";
constexpr int CHANNELS = 2;

}  // namespace

PlainPlayer::PlainPlayer(const std::filesystem::path& work, const Audio& signal)
    : recording_path_(work / "beside.raw") {
    sound_server::add_sink(SINK);
    // The recorder as the rig's own: at real-time priority, with a latency so
    // it keeps its last second.
    recorder_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"chrt", "-f", "20", "parec",
                                 std::string("--device=") + SINK + ".monitor", "--rate=44100",
                                 "--channels=2", "--format=s16le", "--latency-msec=20",
                                 "--property=node.dont-reconnect=true"},
        recording_path_, work / "beside-parec.log");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (recorded_frames() == 0) {
        if (std::chrono::steady_clock::now() > deadline || !recorder_->running()) {
            throw std::runtime_error("the plain player's recorder wrote nothing");
        }
        std::this_thread::sleep_for(10ms);
    }
    const std::filesystem::path file = work / "beside.wav";
    write_wav16(file, signal);
    // At normal priority like the program, 40 ms ahead like a desktop player.
    player_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", std::string("--device=") + SINK, "--latency-msec=40",
                                 file.string()},
        work / "beside-paplay.log");
}

long PlainPlayer::recorded_frames() const {
    return raw_s16_frames(recording_path_, CHANNELS);
}

Audio PlainPlayer::stop() {
    player_.reset();
    recorder_.reset();
    return read_raw_s16(recording_path_, CHANNELS);
}

}  // namespace velmora::e2e
