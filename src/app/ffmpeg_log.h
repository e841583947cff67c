// FFmpeg's own messages (why a file would not open or decode) go into the
// application log instead of the terminal, where no operator looks.
#pragma once

#include <optional>

#include "support/app_logging.h"

namespace velmora {

// The application log level of an FFmpeg message of `av_level`; none for the
// chatter below INFO that FFmpeg's own default does not print either.
std::optional<LogLevel> app_level_for_ffmpeg(int av_level);

// Routes FFmpeg's messages into the application log, each line prefixed
// "FFmpeg: ". Installed once; later calls do nothing.
void route_ffmpeg_log_to_app_log();

}  // namespace velmora
