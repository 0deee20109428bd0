/*
 * Turns FFmpeg error codes into readable text, and lowers FFmpeg's logging to fatal messages only,
 * once for the whole process.
 */
#include "platform/media/MediaError.h"

#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform::media {

std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void silenceLibraryLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

} // namespace platform::media
