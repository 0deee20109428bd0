/*
 * Builds a MediaTimeline from a file's stream headers: each playable track marks the file as
 * having tracks, adds its codec name when it is sound, and may mark a stated length; the earliest
 * start and the demuxer name come from the whole file.
 */
#include "platform/media/MediaTimeline.h"

#include "platform/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::media {

MediaTimeline MediaTimeline::of(const std::filesystem::path &path) {
    const MediaInput input(path);
    MediaTimeline timeline;
    const AVFormatContext &context = *input.context();
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream &stream = *context.streams[i];
        if (!MediaInput::isSoundOrPicture(stream))
            continue;
        timeline.hasTracks = true;
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            timeline.soundCodecs.emplace_back(avcodec_get_name(stream.codecpar->codec_id));
        // Zero or unknown durations do not count as stated.
        if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
            timeline.tracksStateLength = true;
    }
    timeline.startSeconds = double(input.earliestStart()) / AV_TIME_BASE;
    timeline.containerName = context.iformat->name;
    return timeline;
}

} // namespace platform::media
