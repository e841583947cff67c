/*
 * Checks how audio and video files become blocks of float samples at the engine's rate, and the
 * rules for a filler's length, channels and delay. Most inputs are made on the spot in a temporary
 * folder, so each case controls its rate, channels and duration. Decoding either returns a block
 * of at most the given number of frames or throws FillerDecodeError, and the tests cover both
 * ends, down to files that are no audio at all.
 */
#include "app/filler_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <filesystem>

#include "app/ffmpeg_log.h"
#include "app/filler/filler_fixtures.h"
#include "app/resource_paths.h"
#include "engine/engine_resources.h"
#include "session/app_constants.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(FfmpegLog, LevelsMapOntoTheApplicationLogAndTheChatterIsLeftOut) {
    // FFmpeg's levels rise with the detail, so everything above INFO here expects no application
    // level at all.
    const struct {
        int av_level;
        std::optional<LogLevel> expected;
    } cases[] = {
        {AV_LOG_PANIC, LogLevel::ERROR}, {AV_LOG_FATAL, LogLevel::ERROR},
        {AV_LOG_ERROR, LogLevel::ERROR}, {AV_LOG_WARNING, LogLevel::WARNING},
        {AV_LOG_INFO, LogLevel::INFO},   {AV_LOG_VERBOSE, std::nullopt},
        {AV_LOG_DEBUG, std::nullopt},    {AV_LOG_TRACE, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_level_for_ffmpeg(c.av_level), c.expected) << c.av_level;
    }
}

class FillerDecoder : public ::testing::Test {
  protected:
    TempFolder temp;
    // Counted in frames, not samples: 30 * 44100 = 1323000, whatever the number of channels.
    const std::size_t cap = filler_frame_cap();
};

TEST(FillerRules, ChannelsDelayAndCap) {
    // An unknown count of 0 is treated as stereo, and more than two channels are reduced to two.
    EXPECT_EQ(filler_channels_for(0), 2);
    EXPECT_EQ(filler_channels_for(1), 1);
    EXPECT_EQ(filler_channels_for(2), 2);
    EXPECT_EQ(filler_channels_for(6), 2);
    EXPECT_EQ(filler_frame_cap(), 30u * 44100u);
    EXPECT_DOUBLE_EQ(filler_delay_seconds(0), 0.0);
    // 308700 / 44100 = 7 seconds. The 45 seconds below are held at the longest delay, 30.
    EXPECT_DOUBLE_EQ(filler_delay_seconds(308700), 7.0);
    EXPECT_DOUBLE_EQ(filler_delay_seconds(44100 * 30), 30.0);
    EXPECT_DOUBLE_EQ(filler_delay_seconds(44100 * 45), 30.0);
}

TEST(FillerRules, TheShortestFillerIsTheShortestDelayTheEngineHoldsExactly) {
    const std::size_t minimum = min_filler_frames();
    EXPECT_EQ(minimum, 1024u);
    // The two checks fix the limit from both sides: 1024 frames, turned into seconds and back,
    // still reach the engine's shortest delay, and one frame less does not.
    EXPECT_GE(seconds_to_frames(filler_delay_seconds(minimum), SAMPLE_RATE),
              min_delay_frames(BLOCK_SIZE));
    EXPECT_LT(seconds_to_frames(filler_delay_seconds(minimum - 1), SAMPLE_RATE),
              min_delay_frames(BLOCK_SIZE));

    EXPECT_EQ(filler_length_refusal(minimum), std::nullopt);
    EXPECT_EQ(filler_length_refusal(44100 * 7), std::nullopt);
    EXPECT_EQ(filler_length_refusal(441),
              "The file is too short (441 samples, 10 ms). A filler must last at least 1024 "
              "samples (24 ms) at 44100 Hz.");
    // The file's length is rounded down and the minimum up: 1023 samples are 23.2 ms and read 23,
    // while 1024 are also 23.2 ms and read 24. So the message never names the same duration for
    // both.
    EXPECT_EQ(filler_length_refusal(minimum - 1),
              "The file is too short (1023 samples, 23 ms). A filler must last at least 1024 "
              "samples (24 ms) at 44100 Hz.");
}

TEST_F(FillerDecoder, KeepsThe16BitSamplesExactlyAsFloats) {
    const std::string path = temp / "ramp.wav";
    // The left channel climbs in steps of 30 from -15000, and the right starts at the lowest
    // 16-bit value, which must become exactly -1.0. Different ramps also expose swapped channels
    // or a shifted frame.
    testing::write_wav(path, 1000, 2, SAMPLE_RATE, [](int f, int c) {
        return static_cast<short>(c == 0 ? f * 30 - 15000 : -32768 + f);
    });
    const AudioBlock audio = decode_filler(path, 2, cap);
    ASSERT_EQ(audio.frames(), 1000u);
    ASSERT_EQ(audio.channels(), 2u);
    for (std::size_t f : {0u, 1u, 500u, 999u}) {
        EXPECT_FLOAT_EQ(audio.at(f, 0), (static_cast<int>(f) * 30 - 15000) / 32768.0f);
        EXPECT_FLOAT_EQ(audio.at(f, 1), (-32768 + static_cast<int>(f)) / 32768.0f);
    }
}

struct ShapeCase {
    const char* name;
    int file_channels;
    int file_rate;
    double seconds;
    int target_channels;
};

TEST_F(FillerDecoder, ResamplesAndMixesToTheTargetShape) {
    const ShapeCase cases[] = {
        {"mono 22050 to stereo", 1, 22050, 1.0, 2},
        {"stereo 48000 to mono", 2, 48000, 2.0, 1},
        {"stereo 44100 to stereo", 2, 44100, 0.5, 2},
        {"six channels to stereo", 6, 44100, 1.0, 2},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / (std::string(c.name) + ".wav");
        const int frames = static_cast<int>(c.seconds * c.file_rate);
        // The tone is computed for the file's own rate, so it is 440 Hz in each case.
        testing::write_wav(path, frames, c.file_channels, c.file_rate,
                           [&](int f, int) { return testing::sine_sample(f, 440, c.file_rate); });
        const AudioBlock audio = decode_filler(path, c.target_channels, cap);
        EXPECT_EQ(audio.channels(), static_cast<std::size_t>(c.target_channels));
        // Compared as time, since the frame count changes with the rate: 22050 frames at 22050 Hz
        // become about 44100. The 0.01 s allow 441 frames for the resampler's edges.
        EXPECT_NEAR(static_cast<double>(audio.frames()) / SAMPLE_RATE, c.seconds, 0.01);
        // The tone survives resampling and mixing: its peak is well above silence.
        float peak = 0.0f;
        for (float s : audio.samples()) {
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(peak, 0.2f);
        // A single source channel has to reach both sides at equal strength.
        if (c.target_channels == 2 && c.file_channels == 1) {
            EXPECT_FLOAT_EQ(audio.at(1000, 0), audio.at(1000, 1));
        }
    }
}

TEST_F(FillerDecoder, DecodesTheShippedJingleAndTheAudioOfAVideo) {
    const std::string jingle = fs::path(VELMORA_SOURCE_DIR) / "resources/7_second_filler.mp3";
    const AudioBlock filler = decode_filler(jingle, 2, cap);
    // The tolerance allows for the padding that MP3 encoding adds.
    EXPECT_NEAR(filler_delay_seconds(filler.frames()), 7.0, 0.1);

    const std::string video = temp / "clip.mkv";
    // The second audio stream differs in length as well as in pitch, so the duration alone reveals
    // which one was decoded.
    testing::run_ffmpeg(
        "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i "
        "sine=frequency=300:duration=2 -f lavfi -i sine=frequency=900:duration=3 "
        "-map 0 -map 1 -map 2 -c:v mpeg4 -c:a flac " +
        video);
    // Only the first audio stream counts: two seconds, not three.
    const AudioBlock audio = decode_filler(video, 1, cap);
    EXPECT_NEAR(static_cast<double>(audio.frames()) / SAMPLE_RATE, 2.0, 0.05);
}

TEST_F(FillerDecoder, StopsAtTheLongestDelay) {
    const std::string long_file = temp / "45s.flac";
    testing::run_ffmpeg("-f lavfi -i sine=frequency=440:duration=45 " + long_file);
    const AudioBlock audio = decode_filler(long_file, 2, cap);
    EXPECT_EQ(audio.frames(), cap);
    EXPECT_DOUBLE_EQ(filler_delay_seconds(audio.frames()), MAX_DELAY_SECONDS);
}

TEST_F(FillerDecoder, AnHoursLongFileCostsOnlyTheCap) {
    const std::string path = temp / "three_hours.wav";
    testing::write_sparse_long_wav(path, 3 * 3600);
    const AudioBlock audio = decode_filler(path, 2, cap);
    EXPECT_EQ(audio.frames(), cap);
    // Looks at the memory reserved, not just the samples held: a buffer that grew by doubling
    // could end well above the 2646000 floats of the cap.
    EXPECT_LE(audio.samples().capacity(), cap * 2);
}

struct BadInput {
    const char* name;
    // Runs only when its case is reached, so each input is made just before it is decoded.
    std::function<std::string(const TempFolder&)> make;  // returns the path to decode
    const char* message_part;                            // empty: any message
};

TEST_F(FillerDecoder, RefusesBadInputWithAMessage) {
    const BadInput cases[] = {
        {"text file",
         [](const TempFolder& t) {
             testing::write_text(t / "notes.mp3", "these are not the droids\n");
             return t / "notes.mp3";
         },
         ""},
        {"empty file",
         [](const TempFolder& t) {
             testing::write_text(t / "empty.wav", "");
             return t / "empty.wav";
         },
         ""},
        {"folder",
         [](const TempFolder& t) {
             fs::create_directories(t / "folder.wav");
             return t / "folder.wav";
         },
         "Not a regular file"},
        {"named pipe",
         [](const TempFolder& t) {
             // Nothing writes to the pipe, so simply opening it for reading would block; the test
             // ends only if the decoder refuses it beforehand.
             mkfifo((t / "pipe.wav").c_str(), 0600);
             return t / "pipe.wav";
         },
         "Not a regular file"},
        {"missing file", [](const TempFolder& t) { return t / "gone.wav"; }, "Not a regular file"},
        {"video without audio",
         [](const TempFolder& t) {
             testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 " +
                                 t / "silent.mkv");
             return t / "silent.mkv";
         },
         "The file has no audio stream."},
        {"wav without frames",
         [](const TempFolder& t) {
             // The header is valid and declares an audio stream, but no samples follow, hence a
             // different message from that of a video without sound.
             testing::write_wav(t / "zero.wav", 0, 2, 44100, [](int, int) { return short{0}; });
             return t / "zero.wav";
         },
         "Could not decode or resample any audio from the file."},
        {"truncated mp3 frame garbage",
         [](const TempFolder& t) {
             testing::write_text(t / "junk.mp3",
                                 std::string("\xff\xfb\x90\x64", 4) + std::string(4000, '\x55'));
             return t / "junk.mp3";
         },
         ""},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(temp);
        try {
            decode_filler(path, 2, cap);
            // Reached only when decoding returned. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "decoded";
        } catch (const FillerDecodeError& e) {
            EXPECT_NE(std::string(e.what()), "");
            // Searching for an empty text succeeds at position 0, so those cases accept whatever
            // the message says.
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

// A playlist would have FFmpeg open other files (or URLs) that it names; only
// the chosen file itself is ever read.
TEST_F(FillerDecoder, NeverFollowsAPlaylistToOtherFiles) {
    // Segments that FFmpeg's own tools would follow and play.
    testing::run_ffmpeg("-f lavfi -i sine=duration=1 -c:a mp2 " + temp / "segment.ts");
    testing::write_text(temp / "list.m3u8",
                        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                        "#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n");
    testing::write_text(temp / "list.ffconcat", "ffconcat version 1.0\nfile 'segment.ts'\n");
    testing::write_text(temp / "remote.m3u8",
                        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n"
                        "http://127.0.0.1:9/segment.wav\n#EXT-X-ENDLIST\n");
    for (const char* name : {"list.m3u8", "list.ffconcat", "remote.m3u8"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(decode_filler(temp / name, 2, cap), FillerDecodeError);
    }
}

}  // namespace
}  // namespace velmora
