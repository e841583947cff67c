// Audio files for the filler tests, made in a temporary folder: WAV files
// written sample by sample, and other formats made by the ffmpeg tool.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/rules/temp_folder.h"

namespace velmora::testing {

// Writes a 16-bit WAV whose sample (frame, channel) is `sample(frame, channel)`.
inline void write_wav(const std::string& path, int frames, int channels, int rate,
                      const std::function<short(int, int)>& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    std::vector<short> samples(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(f) * channels + c] = sample(f, c);
        }
    }
    sf_writef_short(file, samples.data(), frames);
    sf_close(file);
}

inline short sine_sample(int frame, double hz, int rate, double amplitude = 0.5) {
    return static_cast<short>(std::lround(amplitude * 32767.0 *
                                          std::sin(2.0 * M_PI * hz * frame / rate)));
}

// Runs the ffmpeg tool quietly; throws when it fails.
inline void run_ffmpeg(const std::string& arguments) {
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments;
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg failed: " + command);
    }
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A 16-bit stereo WAV header that claims `seconds` of audio, over a sparse
// file of silence: hours of audio without hours of disk.
inline void write_sparse_long_wav(const std::string& path, unsigned seconds) {
    const unsigned channels = 2, rate = 44100, bytes_per_frame = 4;
    const unsigned data_bytes = seconds * rate * bytes_per_frame;
    auto le32 = [](unsigned v) {
        return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                           char((v >> 24) & 0xff)};
    };
    auto le16 = [](unsigned v) { return std::string{char(v & 0xff), char((v >> 8) & 0xff)}; };
    std::string header = "RIFF" + le32(36 + data_bytes) + "WAVEfmt " + le32(16) + le16(1) +
                         le16(channels) + le32(rate) + le32(rate * bytes_per_frame) +
                         le16(bytes_per_frame) + le16(16) + "data" + le32(data_bytes);
    {
        std::ofstream file(path, std::ios::binary);
        file << header;
    }
    std::filesystem::resize_file(path, header.size() + data_bytes);
}

}  // namespace velmora::testing
