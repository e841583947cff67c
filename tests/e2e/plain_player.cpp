#include "e2e/plain_player.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "e2e/program_rig.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char BESIDE_SINK[] = "velmora_beside";
constexpr int CHANNELS = 2;

std::string added_sink(const std::string& sink) {
    sound_server::add_sink(sink);
    return sink;
}

}  // namespace

SinkRecorder::SinkRecorder(const std::filesystem::path& work, const std::string& sink)
    : path_(work / (sink + ".raw")) {
    recorder_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"chrt", "-f", "20", "parec", "--device=" + sink + ".monitor",
                                 "--rate=44100", "--channels=2", "--format=s16le",
                                 "--latency-msec=20", "--property=node.dont-reconnect=true"},
        path_, work / (sink + "-parec.log"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (recorded_frames() == 0) {
        if (std::chrono::steady_clock::now() > deadline || !recorder_->running()) {
            throw std::runtime_error("the recorder of " + sink + " wrote nothing");
        }
        std::this_thread::sleep_for(10ms);
    }
}

long SinkRecorder::recorded_frames() const {
    return raw_s16_frames(path_, CHANNELS);
}

Audio SinkRecorder::stop() {
    recorder_.reset();
    return read_raw_s16(path_, CHANNELS);
}

PlainPlayer::PlainPlayer(const std::filesystem::path& work, const Audio& signal)
    : recorder_(work, added_sink(BESIDE_SINK)) {
    const std::filesystem::path file = work / "beside.wav";
    write_wav16(file, signal);
    // At normal priority like the program, 40 ms ahead like a desktop player.
    player_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", std::string("--device=") + BESIDE_SINK,
                                 "--latency-msec=40", file.string()},
        work / "beside-paplay.log");
}

Audio PlainPlayer::stop() {
    player_.reset();
    return recorder_.stop();
}

}  // namespace velmora::e2e
