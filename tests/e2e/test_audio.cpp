/*
 * Makes repeatable test signals and moves audio between memory and sound files. In memory audio is
 * planar, one float vector per channel, while the files hold interleaved frames, so each reader
 * and writer converts between the two layouts. WAV files go through libsndfile behind an owning
 * handle; headerless 16-bit recordings are decoded by hand, so their caller must supply the
 * channel count. Failures to open or write throw, but the frame counter reports 0 instead.
 */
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

// unique_ptr calls this only for a non-null handle, so a failed sf_open never reaches sf_close.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// For writing, the caller fills `info` first; for reading, it passes a zeroed one and libsndfile
// fills it in.
SndfileHandle open_sndfile(const std::filesystem::path& path, int mode, SF_INFO& info) {
    SndfileHandle file(sf_open(path.c_str(), mode, &info));
    if (!file) {
        // No handle exists after a failed open, so the error text is asked for with a null one.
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
            // Frame i of channel c lands at i * count + c: in stereo, frame 3 of channel 1 goes to
            // index 7. Each channel must hold at least audio.frames() samples.
            samples[static_cast<std::size_t>(i) * count + c] = audio.channels[c][i];
        }
    }
    return samples;
}

// A low-pass FIR of odd length: a sinc cut off at `cutoff` (a fraction of the
// sample rate) under a Blackman window, unity gain at 0 Hz.
std::vector<double> low_pass_taps(double cutoff) {
    constexpr int LENGTH = 63;
    constexpr int MIDDLE = LENGTH / 2;
    std::vector<double> taps(LENGTH);
    double sum = 0.0;
    for (int n = 0; n < LENGTH; ++n) {
        const double x = n - MIDDLE;
        // At the middle tap x is 0 and the quotient would be 0/0, so its limit, 2 * cutoff, is
        // used.
        const double sinc =
            n == MIDDLE ? 2.0 * cutoff
                        : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        // Dividing by LENGTH - 1 makes the window symmetric: about 0 at n = 0 and n = 62, and 1 at
        // n = 31.
        const double phase = 2.0 * std::numbers::pi * n / (LENGTH - 1);
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
        taps[n] = sinc * window;
        sum += taps[n];
    }
    for (double& tap : taps) {
        tap /= sum;
    }
    return taps;
}

}  // namespace

Audio make_noise(long frames, int channel_count, std::uint32_t seed, double rms) {
    // White noise through a windowed-sinc low-pass. The engine of std::mt19937
    // is specified exactly, the distributions are not, so the scaling is done here.
    const std::vector<double> taps = low_pass_taps(NOISE_BAND_HZ / SAMPLE_RATE);
    // Each output sample needs 63 inputs, so 62 more are drawn and the noise has no ramp at its
    // edges: for 100 frames, the last one reads white[99] to white[161].
    const std::size_t extra = taps.size() - 1;
    // One engine serves the channels in turn, so they differ from each other yet repeat for the
    // same arguments.
    std::mt19937 engine(seed);
    Audio audio;
    for (int c = 0; c < channel_count; ++c) {
        std::vector<double> white(static_cast<std::size_t>(frames) + extra);
        for (double& sample : white) {
            // Maps the engine's 32-bit range to [-1, 1): 0 gives -1 and 2147483648 gives 0.
            sample = static_cast<double>(engine()) / 2147483648.0 - 1.0;
        }
        std::vector<double> filtered(static_cast<std::size_t>(frames));
        double energy = 0.0;
        for (std::size_t i = 0; i < filtered.size(); ++i) {
            double sum = 0.0;
            for (std::size_t k = 0; k < taps.size(); ++k) {
                sum += taps[k] * white[i + k];
            }
            filtered[i] = sum;
            energy += sum * sum;
        }
        // Each channel is scaled by its own measured level: energy 400 over 100 frames is an RMS
        // of 2, so a wanted 0.1 gives 0.05. Empty or silent input gets 0, not a division by zero.
        // Peaks are not limited.
        const double scale = frames > 0 && energy > 0.0
                                 ? rms / std::sqrt(energy / static_cast<double>(frames))
                                 : 0.0;
        std::vector<float> channel(filtered.size());
        std::transform(filtered.begin(), filtered.end(), channel.begin(),
                       [scale](double v) { return static_cast<float>(v * scale); });
        audio.channels.push_back(std::move(channel));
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
    // The count is in frames, not samples; a short write is an error.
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
    // Sized by the frames really read, so a file shorter than its header says gains no false
    // silence at the end.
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
    // The division drops an incomplete last frame: 1003 bytes of stereo make 250 frames.
    const std::size_t frames = bytes.size() / (2 * static_cast<std::size_t>(channel_count));
    Audio audio;
    audio.channels.assign(static_cast<std::size_t>(channel_count), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channel_count; ++c) {
            const std::size_t at = (i * channel_count + c) * 2;
            // Going through uint8_t stops a negative char from sign-extending over the other byte.
            // Low byte first: 0x00, 0xC0 become 0xC000, which is -16384, or -0.5.
            const auto low = static_cast<std::uint8_t>(bytes[at]);
            const auto high = static_cast<std::uint8_t>(bytes[at + 1]);
            const auto value = static_cast<std::int16_t>(low | (high << 8));
            audio.channels[c][i] = static_cast<float>(value) / 32768.0f;
        }
    }
    return audio;
}

// Takes the count from the file size alone, without reading samples. A file that is missing counts
// as 0 frames, where read_raw_s16 would throw.
long raw_s16_frames(const std::filesystem::path& path, int channel_count) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<long>(size / (2 * static_cast<std::uintmax_t>(channel_count)));
}

}  // namespace velmora::e2e
