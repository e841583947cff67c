#include "app/filler_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/ffmpeg_log.h"
#include "engine/engine_resources.h"
#include "session/app_constants.h"

namespace velmora {
namespace {

std::string ffmpeg_text(int error) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buffer, sizeof(buffer));
    return buffer;
}

void check(int result) {
    if (result < 0) {
        throw FillerDecodeError(ffmpeg_text(result));
    }
}

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct SwrFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;

// Only the file itself may be opened: a playlist or reference demuxer (HLS,
// concat, image sequences) asks for further resources through io_open, and
// every such request after the first is refused.
struct OpenGuard {
    bool opened = false;
};

int open_only_the_file(AVFormatContext* format, AVIOContext** pb, const char* url, int flags,
                       AVDictionary**) {
    auto* guard = static_cast<OpenGuard*>(format->opaque);
    if (guard->opened || (flags & AVIO_FLAG_WRITE) != 0) {
        return AVERROR(EPERM);
    }
    guard->opened = true;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avio_open2(pb, url, flags, &format->interrupt_callback, &options);
    av_dict_free(&options);
    return result;
}

// Demuxers whose files name other files or URLs to read (playlists, file lists,
// session descriptions, image sequences). Some of them open those through
// contexts of their own, past io_open, so they are not offered at all.
bool names_other_resources(std::string_view demuxer) {
    constexpr std::string_view refused[] = {"concat", "hls",  "dash",  "imf",
                                            "sdp",    "rtsp", "image2"};
    return std::find(std::begin(refused), std::end(refused), demuxer) != std::end(refused);
}

// Every demuxer of this FFmpeg but those, as a format whitelist.
const std::string& allowed_demuxers() {
    static const std::string allowed = [] {
        std::string list;
        void* state = nullptr;
        while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
            if (!names_other_resources(format->name)) {
                list += list.empty() ? "" : ",";
                list += format->name;
            }
        }
        return list;
    }();
    return allowed;
}

FormatPtr open_input(const std::string& path, OpenGuard& guard) {
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        throw FillerDecodeError(ffmpeg_text(AVERROR(ENOMEM)));
    }
    raw->opaque = &guard;
    raw->io_open = open_only_the_file;
    AVDictionary* options_raw = nullptr;
    av_dict_set(&options_raw, "protocol_whitelist", "file", 0);
    av_dict_set(&options_raw, "format_whitelist", allowed_demuxers().c_str(), 0);
    // The "file:" prefix keeps a colon in the path from naming a protocol.
    const std::string url = "file:" + path;
    // On failure avformat_open_input frees the context itself.
    const int result = avformat_open_input(&raw, url.c_str(), nullptr, &options_raw);
    av_dict_free(&options_raw);
    check(result);
    return FormatPtr(raw);
}

// A channel layout that frees what it holds.
struct Layout {
    AVChannelLayout value{};
    Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
    ~Layout() { av_channel_layout_uninit(&value); }
};

// Resamples decoded frames to interleaved 16-bit samples and keeps them as
// floats, up to a frame cap. The input side follows the frames: a change of
// format, rate or layout mid-stream flushes the old resampler and starts a new one.
class Collector {
  public:
    Collector(int channels, std::size_t max_frames) : channels_(channels), max_frames_(max_frames) {
        av_channel_layout_default(&out_layout_.value, channels);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    bool full() const { return samples_.size() >= max_frames_ * channels_; }

    void add(const AVFrame& frame) {
        Layout layout;
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            !av_channel_layout_check(&frame.ch_layout)) {
            av_channel_layout_default(&layout.value, frame.ch_layout.nb_channels);
        } else {
            check(av_channel_layout_copy(&layout.value, &frame.ch_layout));
        }
        if (layout.value.nb_channels <= 0) {
            throw FillerDecodeError("The audio stream has no channels.");
        }
        if (!swr_ || frame.format != in_format_ || frame.sample_rate != in_rate_ ||
            av_channel_layout_compare(&layout.value, &in_layout_.value) != 0) {
            flush();
            reopen(layout.value, frame.format, frame.sample_rate);
        }
        convert(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    }

    // Drains what the resampler still holds.
    void flush() {
        if (swr_) {
            convert(nullptr, 0);
        }
    }

    AudioBlock take() {
        const std::size_t frames = std::min(samples_.size() / channels_, max_frames_);
        samples_.resize(frames * channels_);
        // The filler lives as long as it is loaded: give back what growth reserved.
        samples_.shrink_to_fit();
        return AudioBlock(frames, static_cast<std::size_t>(channels_), std::move(samples_));
    }

  private:
    void reopen(AVChannelLayout& layout, int format, int rate) {
        SwrContext* raw = nullptr;
        check(swr_alloc_set_opts2(&raw, &out_layout_.value, AV_SAMPLE_FMT_S16, SAMPLE_RATE, &layout,
                                  static_cast<AVSampleFormat>(format), rate, 0, nullptr));
        swr_.reset(raw);
        check(swr_init(swr_.get()));
        av_channel_layout_uninit(&in_layout_.value);
        check(av_channel_layout_copy(&in_layout_.value, &layout));
        in_format_ = format;
        in_rate_ = rate;
    }

    void convert(const uint8_t** input, int input_frames) {
        while (!full()) {
            const int room = swr_get_out_samples(swr_.get(), input_frames);
            check(room);
            if (room == 0) {
                return;
            }
            buffer_.resize(static_cast<std::size_t>(room) * channels_);
            auto* out = reinterpret_cast<uint8_t*>(buffer_.data());
            const int got = swr_convert(swr_.get(), &out, room, input, input_frames);
            check(got);
            const std::size_t keep = std::min(static_cast<std::size_t>(got) * channels_,
                                              max_frames_ * channels_ - samples_.size());
            for (std::size_t i = 0; i < keep; ++i) {
                samples_.push_back(static_cast<float>(buffer_[i]) / 32768.0f);
            }
            // With input the resampler took it all; a flush repeats until it gives nothing.
            if (input != nullptr || got == 0) {
                return;
            }
        }
    }

    int channels_;
    std::size_t max_frames_;
    Layout out_layout_;
    Layout in_layout_;
    int in_format_ = -1;
    int in_rate_ = 0;
    std::unique_ptr<SwrContext, SwrFree> swr_;
    std::vector<int16_t> buffer_;
    std::vector<float> samples_;
};

// Hands every frame that the decoder has ready to the collector.
void receive_frames(AVCodecContext* codec, AVFrame* frame, Collector& collector) {
    while (!collector.full()) {
        const int result = avcodec_receive_frame(codec, frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        check(result);
        collector.add(*frame);
        av_frame_unref(frame);
    }
}

}  // namespace

int filler_channels_for(int stream_channels) {
    return stream_channels == 1 ? 1 : 2;
}

std::size_t filler_frame_cap() {
    return static_cast<std::size_t>(MAX_DELAY_SECONDS * SAMPLE_RATE);
}

double filler_delay_seconds(std::size_t frames) {
    return std::min(static_cast<double>(frames) / SAMPLE_RATE, MAX_DELAY_SECONDS);
}

std::size_t min_filler_frames() {
    // Found through the same conversions the delay takes on its way into the
    // engine, so a filler at the minimum is never a frame short once there.
    std::size_t frames = min_delay_frames(BLOCK_SIZE);
    while (seconds_to_frames(filler_delay_seconds(frames), SAMPLE_RATE) <
           min_delay_frames(BLOCK_SIZE)) {
        ++frames;
    }
    return frames;
}

std::optional<std::string> filler_length_refusal(std::size_t frames) {
    const std::size_t minimum = min_filler_frames();
    if (frames >= minimum) {
        return std::nullopt;
    }
    // The file's length rounded down and the minimum rounded up, so the two
    // never show the same figure.
    const std::size_t file_ms = frames * 1000 / SAMPLE_RATE;
    const std::size_t minimum_ms = (minimum * 1000 + SAMPLE_RATE - 1) / SAMPLE_RATE;
    return "The file is too short (" + std::to_string(frames) + " samples, " +
           std::to_string(file_ms) + " ms). A filler must last at least " +
           std::to_string(minimum) + " samples (" + std::to_string(minimum_ms) + " ms) at " +
           std::to_string(SAMPLE_RATE) + " Hz.";
}

AudioBlock decode_filler(const std::string& path, int channels, std::size_t max_frames) {
    route_ffmpeg_log_to_app_log();
    // A FIFO or device would block the open or never end; only a plain file is decoded.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw FillerDecodeError("Not a regular file: " + path);
    }
    OpenGuard guard;
    FormatPtr format = open_input(path, guard);
    check(avformat_find_stream_info(format.get(), nullptr));

    int stream_index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream_index = static_cast<int>(i);
            break;
        }
    }
    if (stream_index < 0) {
        throw FillerDecodeError("The file has no audio stream.");
    }
    AVStream* stream = format->streams[stream_index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) {
        throw FillerDecodeError("No decoder for the file's audio stream.");
    }
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!codec || !packet || !frame) {
        throw FillerDecodeError(ffmpeg_text(AVERROR(ENOMEM)));
    }
    check(avcodec_parameters_to_context(codec.get(), stream->codecpar));
    codec->pkt_timebase = stream->time_base;
    check(avcodec_open2(codec.get(), decoder, nullptr));

    Collector collector(channels, max_frames);
    while (!collector.full()) {
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF) {
            check(avcodec_send_packet(codec.get(), nullptr));
            receive_frames(codec.get(), frame.get(), collector);
            collector.flush();
            break;
        }
        check(read);
        if (packet->stream_index == stream_index) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            check(sent);
            receive_frames(codec.get(), frame.get(), collector);
        } else {
            av_packet_unref(packet.get());
        }
    }
    AudioBlock audio = collector.take();
    if (audio.frames() == 0) {
        throw FillerDecodeError("Could not decode or resample any audio from the file.");
    }
    return audio;
}

}  // namespace velmora
