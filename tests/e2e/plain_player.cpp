/*
 * Runs paplay and parec as child processes around one sink, with files in the work folder carrying
 * the audio in and out. Order matters: the sink exists before its monitor is recorded, and
 * recording starts before playback.
 */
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

// Returns its argument so that the sink can be added inside the member initialiser, ahead of the
// recorder that needs it.
std::string added_sink(const std::string& sink) {
    sound_server::add_sink(sink);
    return sink;
}

}  // namespace

SinkRecorder::SinkRecorder(const std::filesystem::path& work, const std::string& sink)
    : path_(work / (sink + ".raw")),
      recorder_(start_monitor_recording(sink, {"chrt", "-f", "20"}, path_,
                                        work / (sink + "-parec.log"))) {}

long SinkRecorder::recorded_frames() const {
    return raw_s16_frames(path_, CHANNELS);
}

Audio SinkRecorder::stop() {
    // The process is let go before the file is read, so the read does not race with its writing.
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
    // The player goes first, so the recorder outlasts the playback.
    player_.reset();
    return recorder_.stop();
}

}  // namespace velmora::e2e
