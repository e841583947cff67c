// The sounds of the end-to-end test and the files they travel in: a seeded
// band-limited noise signal that never repeats (so every stretch of it has one place where
// it fits), a stereo tone for the filler, 16-bit WAV files and the raw 16-bit
// stream that the recorder writes.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velmora::e2e {

inline constexpr int SAMPLE_RATE = 44100;

inline long frames_in(double seconds) {
    return std::lround(seconds * SAMPLE_RATE);
}
inline double milliseconds_of(long frames) {
    return 1000.0 * static_cast<double>(frames) / SAMPLE_RATE;
}

// Planar audio: one vector of samples per channel, all of one length.
struct Audio {
    int sample_rate = SAMPLE_RATE;
    std::vector<std::vector<float>> channels;

    long frames() const { return channels.empty() ? 0 : static_cast<long>(channels[0].size()); }
    std::span<const float> channel(int index) const { return channels.at(index); }
};

// Test noise stays below this. A sound server that resamples (PipeWire runs
// its graph at 48 kHz) passes it, but shifts it by a fraction of a frame that
// no whole-frame lag can undo: at 14 kHz a shift of 0.37 frames measured on
// PipeWire left a copy correlating at only 0.90. Up to 6 kHz even half a frame
// leaves it above 0.96.
inline constexpr double NOISE_BAND_HZ = 6000.0;

// Independent noise per channel, flat up to NOISE_BAND_HZ and silent above,
// with the given RMS level, the same for the same seed on every machine.
Audio make_noise(long frames, int channel_count, std::uint32_t seed, double rms);

// One sine tone per channel at the given frequencies, with a peak `amplitude`.
Audio make_tones(long frames, const std::vector<double>& frequencies, double amplitude);

struct WavFile {
    Audio audio;
    int format = 0;  // libsndfile's format word (major format | subtype)
};

// 16-bit PCM WAV. Throws std::runtime_error with libsndfile's reason on failure.
void write_wav16(const std::filesystem::path& path, const Audio& audio);
WavFile read_wav(const std::filesystem::path& path);

// Interleaved signed 16-bit little-endian frames, as `parec --format=s16le` writes them.
Audio read_raw_s16(const std::filesystem::path& path, int channel_count);
// Frames in such a file so far: how far the recorder has got.
long raw_s16_frames(const std::filesystem::path& path, int channel_count);

}  // namespace velmora::e2e
