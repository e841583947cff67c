#include "e2e/test_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>

namespace velmora::e2e {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfileHandle open_sndfile(const std::filesystem::path& path, int mode, SF_INFO& info) {
    SndfileHandle file(sf_open(path.c_str(), mode, &info));
    if (!file) {
        throw std::runtime_error("cannot open " + path.string() + ": " + sf_strerror(nullptr));
    }
    return file;
}

std::vector<float> interleave(const Audio& audio) {
    const long frames = audio.frames();
    const std::size_t count = audio.channels.size();
    std::vector<float> samples(static_cast<std::size_t>(frames) * count);
    for (std::size_t c = 0; c < count; ++c) {
        for (long i = 0; i < frames; ++i) {
            samples[static_cast<std::size_t>(i) * count + c] = audio.channels[c][i];
        }
    }
    return samples;
}

}  // namespace

Audio make_noise(long frames, int channel_count, std::uint32_t seed, double rms) {
    // A uniform sample in [-1, 1) has an RMS of 1/sqrt(3); the engine of
    // std::mt19937 is specified exactly, the distributions are not, so the
    // scaling is done here.
    std::mt19937 engine(seed);
    const double scale = rms * std::sqrt(3.0);
    Audio audio;
    audio.channels.assign(static_cast<std::size_t>(channel_count),
                          std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& channel : audio.channels) {
        for (float& sample : channel) {
            const double uniform = static_cast<double>(engine()) / 2147483648.0 - 1.0;
            sample = static_cast<float>(uniform * scale);
        }
    }
    return audio;
}

Audio make_tones(long frames, const std::vector<double>& frequencies, double amplitude) {
    Audio audio;
    for (const double frequency : frequencies) {
        std::vector<float> channel(static_cast<std::size_t>(frames));
        for (long i = 0; i < frames; ++i) {
            channel[i] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / SAMPLE_RATE));
        }
        audio.channels.push_back(std::move(channel));
    }
    return audio;
}

void write_wav16(const std::filesystem::path& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.sample_rate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndfileHandle file = open_sndfile(path, SFM_WRITE, info);
    const std::vector<float> samples = interleave(audio);
    if (sf_writef_float(file.get(), samples.data(), audio.frames()) != audio.frames()) {
        throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(file.get()));
    }
}

WavFile read_wav(const std::filesystem::path& path) {
    SF_INFO info{};
    SndfileHandle file = open_sndfile(path, SFM_READ, info);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t read = sf_readf_float(file.get(), samples.data(), info.frames);
    WavFile wav;
    wav.format = info.format;
    wav.audio.sample_rate = info.samplerate;
    wav.audio.channels.assign(static_cast<std::size_t>(info.channels),
                              std::vector<float>(static_cast<std::size_t>(read)));
    for (sf_count_t i = 0; i < read; ++i) {
        for (int c = 0; c < info.channels; ++c) {
            wav.audio.channels[c][i] = samples[static_cast<std::size_t>(i) * info.channels + c];
        }
    }
    return wav;
}

Audio read_raw_s16(const std::filesystem::path& path, int channel_count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frames = bytes.size() / (2 * static_cast<std::size_t>(channel_count));
    Audio audio;
    audio.channels.assign(static_cast<std::size_t>(channel_count), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channel_count; ++c) {
            const std::size_t at = (i * channel_count + c) * 2;
            const auto low = static_cast<std::uint8_t>(bytes[at]);
            const auto high = static_cast<std::uint8_t>(bytes[at + 1]);
            const auto value = static_cast<std::int16_t>(low | (high << 8));
            audio.channels[c][i] = static_cast<float>(value) / 32768.0f;
        }
    }
    return audio;
}

long raw_s16_frames(const std::filesystem::path& path, int channel_count) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<long>(size / (2 * static_cast<std::uintmax_t>(channel_count)));
}

}  // namespace velmora::e2e
