/*
 * Opens a media file through FFmpeg's demuxer and probes its streams, owning the format context
 * until destruction; other readers take that context and use the helpers here to pick playable
 * tracks and find their common start.
 */
#include "platform/media/MediaInput.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform::media {

MediaInput::MediaInput(const std::filesystem::path &path) {
    silenceLibraryLog();
    int status = avformat_open_input(&context_, path.c_str(), nullptr, nullptr);
    if (status < 0)
        throw MediaError(MediaError::Kind::openFailed, "The file could not be opened as media: " + ffmpegErrorText(status));
    status = avformat_find_stream_info(context_, nullptr);
    if (status < 0) {
        // A constructor that throws runs no destructor, so the context opened above must be closed
        // here.
        avformat_close_input(&context_);
        throw MediaError(MediaError::Kind::openFailed, "The file could not be read as media: " + ffmpegErrorText(status));
    }
}

MediaInput::~MediaInput() { avformat_close_input(&context_); }

bool MediaInput::isSoundOrPicture(const AVStream &stream) {
    const AVMediaType type = stream.codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        return true;
    return type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int64_t MediaInput::earliestStart() const {
    std::optional<int64_t> earliest;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream &stream = *context_->streams[i];
        if (!isSoundOrPicture(stream) || stream.start_time == AV_NOPTS_VALUE)
            continue;
        const int64_t start = av_rescale_q(stream.start_time, stream.time_base, AV_TIME_BASE_Q);
        // Starts are compared in microseconds, so a start of 180000 at time base 1/90000 becomes
        // 2000000 and beats one of 2500000.
        earliest = earliest ? std::min(*earliest, start) : start;
    }
    return earliest.value_or(0);
}

} // namespace platform::media
