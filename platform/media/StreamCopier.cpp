#include "platform/media/StreamCopier.h"

#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"

#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::media {

namespace {

/// An output file being written, closed and freed on every way out.
struct Output {
    AVFormatContext *context = nullptr;
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { close(); }
    void close() {
        if (!context)
            return;
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
        context = nullptr;
    }
};

struct Packet {
    AVPacket *packet = av_packet_alloc();
    Packet() {
        if (!packet)
            throw std::bad_alloc();
    }
    Packet(const Packet &) = delete;
    Packet &operator=(const Packet &) = delete;
    ~Packet() { av_packet_free(&packet); }
};

void removeFile(const std::filesystem::path &path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

/// Opens `destination` in `container` with one track per copied input track and writes the header.
/// False, with nothing left at `destination`, when the container does not take every track.
/// `outputTrack` maps input track indices to output ones (-1 for a track left out).
bool openOutput(Output &output, const std::string &container, const MediaInput &input,
                const std::vector<int> &outputTrack, const std::filesystem::path &destination) {
    if (avformat_alloc_output_context2(&output.context, nullptr, container.c_str(), destination.c_str()) < 0)
        return false;
    // This FFmpeg still calls FLAC in MPEG-4 experimental, though the player reads it back with the
    // same libraries. Refused, FLAC beside an H.264 picture finds no container at all, and FLAC
    // alone goes to Ogg, where a seek can land a second early.
    output.context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    const AVFormatContext &source = *input.context();
    for (unsigned i = 0; i < source.nb_streams; ++i) {
        if (outputTrack[i] < 0)
            continue;
        const AVStream &from = *source.streams[i];
        AVStream *to = avformat_new_stream(output.context, nullptr);
        if (!to)
            throw std::bad_alloc();
        if (avcodec_parameters_copy(to->codecpar, from.codecpar) < 0)
            throw std::bad_alloc();
        // The source container's tag names the codec in its own terms; the new one picks its own.
        to->codecpar->codec_tag = 0;
        to->time_base = from.time_base;
        to->disposition = from.disposition;
    }
    const int opened = avio_open(&output.context->pb, destination.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0)
        throw MediaError(MediaError::Kind::writeFailed, "The copy could not be created: " + ffmpegErrorText(opened));
    if (avformat_write_header(output.context, nullptr) < 0) {
        output.close();
        removeFile(destination);
        return false;
    }
    return true;
}

/// Every packet of the copied tracks, moved by `shift` (AV_TIME_BASE units) and into the output's
/// time bases. False when `stop` was requested.
bool copyPackets(const MediaInput &input, Output &output, const std::vector<int> &outputTrack, int64_t shift,
                 const std::stop_token &stop) {
    AVFormatContext *source = input.context();
    Packet read;
    AVPacket *packet = read.packet;
    for (;;) {
        if (stop.stop_requested())
            return false;
        const int status = av_read_frame(source, packet);
        if (status == AVERROR_EOF)
            return true;
        if (status < 0)
            throw MediaError(MediaError::Kind::decodeFailed, "The media could not be read: " + ffmpegErrorText(status));
        const int track = outputTrack[size_t(packet->stream_index)];
        if (track < 0) {
            av_packet_unref(packet);
            continue;
        }
        const AVStream &from = *source->streams[packet->stream_index];
        const AVStream &to = *output.context->streams[track];
        const int64_t offset = av_rescale_q(shift, AV_TIME_BASE_Q, from.time_base);
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= offset;
        av_packet_rescale_ts(packet, from.time_base, to.time_base);
        packet->stream_index = track;
        packet->pos = -1;
        // Takes the packet's data whether it succeeds or not.
        const int written = av_interleaved_write_frame(output.context, packet);
        if (written < 0)
            throw MediaError(MediaError::Kind::writeFailed, "The copy could not be written: " + ffmpegErrorText(written));
    }
}

} // namespace

std::optional<StreamCopier::Container> StreamCopier::copy(const std::filesystem::path &source,
                                                          const std::filesystem::path &destination,
                                                          const std::vector<std::string> &containers,
                                                          std::stop_token stop) {
    const MediaInput input(source);
    const AVFormatContext &context = *input.context();
    std::vector<int> outputTrack(context.nb_streams, -1);
    int copied = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i)
        if (MediaInput::isSoundOrPicture(*context.streams[i]))
            outputTrack[i] = copied++;
    if (copied == 0)
        throw MediaError(MediaError::Kind::noAudioStream, "The file has neither sound nor picture.");
    const int64_t shift = input.earliestStart();

    for (const std::string &name : containers) {
        Output output;
        if (!openOutput(output, name, input, outputTrack, destination))
            continue;
        try {
            if (!copyPackets(input, output, outputTrack, shift, stop)) {
                output.close();
                removeFile(destination);
                return std::nullopt;
            }
            const int finished = av_write_trailer(output.context);
            if (finished < 0)
                throw MediaError(MediaError::Kind::writeFailed,
                                 "The copy could not be finished: " + ffmpegErrorText(finished));
            const int closed = avio_closep(&output.context->pb);
            if (closed < 0)
                throw MediaError(MediaError::Kind::writeFailed, "The copy could not be written: " + ffmpegErrorText(closed));
        } catch (...) {
            output.close();
            removeFile(destination);
            throw;
        }
        const char *extensions = output.context->oformat->extensions;
        std::string extension = extensions ? std::string(extensions) : name;
        extension = extension.substr(0, extension.find(','));
        return Container{name, extension};
    }
    std::string codecs;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (outputTrack[i] < 0)
            continue;
        codecs += codecs.empty() ? "" : ", ";
        codecs += avcodec_get_name(context.streams[i]->codecpar->codec_id);
    }
    throw MediaError(MediaError::Kind::formatUnsupported, "No container for the copy takes the file's tracks: " + codecs);
}

} // namespace platform::media
