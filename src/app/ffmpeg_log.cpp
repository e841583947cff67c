#include "app/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>

namespace velmora {
namespace {

// FFmpeg hands a line over in pieces (prefix, text, newline); each thread
// keeps its own unfinished line, as FFmpeg's default callback does.
struct PendingLine {
    std::string text;
    int print_prefix = 1;
    int level = AV_LOG_INFO;
};

void to_app_log(void* context, int av_level, const char* format, va_list arguments) {
    if (av_level > av_log_get_level()) {
        return;
    }
    if (!app_level_for_ffmpeg(av_level)) {
        return;
    }
    thread_local PendingLine pending;
    char piece[1024];
    av_log_format_line2(context, av_level, format, arguments, piece, sizeof(piece),
                        &pending.print_prefix);
    pending.text += piece;
    // The most severe piece of a line gives the line its level.
    pending.level = std::min(pending.level, av_level);
    if (pending.text.empty() || pending.text.back() != '\n') {
        return;
    }
    pending.text.pop_back();
    try {
        if (!pending.text.empty()) {
            app_log().log(*app_level_for_ffmpeg(pending.level), "FFmpeg: " + pending.text);
        }
    } catch (...) {
        // FFmpeg calls from C: nothing may escape, and a lost message must not
        // end the decode.
    }
    pending.text.clear();
    pending.level = AV_LOG_INFO;
}

}  // namespace

std::optional<LogLevel> app_level_for_ffmpeg(int av_level) {
    if (av_level <= AV_LOG_ERROR) {
        return LogLevel::ERROR;
    }
    if (av_level <= AV_LOG_WARNING) {
        return LogLevel::WARNING;
    }
    if (av_level <= AV_LOG_INFO) {
        return LogLevel::INFO;
    }
    return std::nullopt;
}

void route_ffmpeg_log_to_app_log() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(to_app_log); });
}

}  // namespace velmora
