#include "platform/media/AudioFile.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::media {

namespace {

/// The demuxer, decoder and sample-format converter of one pass over the file. A fresh pass
/// (rather than a seek to zero) is how the reader returns to the start: it repeats exactly the
/// decode a first reader sees, encoder delay included.
struct Pass {
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwrContext *sampleConverter = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int streamIndex = -1;
    bool inputDone = false;   // every packet was sent (and the decoder drained with a null packet)
    bool decoderDone = false; // the decoder gave its last frame

    Pass() = default;
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    ~Pass() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&sampleConverter);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    AVStream *stream() const { return format->streams[streamIndex]; }
};

std::unique_ptr<Pass> openPass(const std::string &path, bool withDecoder) {
    silenceLibraryLog();
    auto pass = std::make_unique<Pass>();
    int status = avformat_open_input(&pass->format, path.c_str(), nullptr, nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Kind::openFailed, "The file could not be opened as audio: " + ffmpegErrorText(status));
    }
    status = avformat_find_stream_info(pass->format, nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Kind::openFailed, "The file could not be read as audio: " + ffmpegErrorText(status));
    }
    const AVCodec *codec = nullptr;
    pass->streamIndex = av_find_best_stream(pass->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (pass->streamIndex < 0 || codec == nullptr) {
        throw MediaError(MediaError::Kind::noAudioStream, pass->streamIndex == AVERROR_DECODER_NOT_FOUND
                                                              ? "The file's audio cannot be decoded on this system."
                                                              : "The file has no audio track.");
    }
    for (unsigned i = 0; i < pass->format->nb_streams; ++i) {
        if (int(i) != pass->streamIndex) pass->format->streams[i]->discard = AVDISCARD_ALL;
    }
    pass->packet = av_packet_alloc();
    pass->frame = av_frame_alloc();
    if (!pass->packet || !pass->frame) throw std::bad_alloc();
    if (!withDecoder) return pass;

    pass->decoder = avcodec_alloc_context3(codec);
    if (!pass->decoder) throw std::bad_alloc();
    status = avcodec_parameters_to_context(pass->decoder, pass->stream()->codecpar);
    if (status >= 0) {
        pass->decoder->pkt_timebase = pass->stream()->time_base;
        pass->decoder->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
        status = avcodec_open2(pass->decoder, codec, nullptr);
    }
    if (status < 0) {
        throw MediaError(MediaError::Kind::decodeFailed, "The file's audio decoder could not be started: " + ffmpegErrorText(status));
    }
    return pass;
}

/// Decodes the pass's next frame into `p.frame`, which the caller unreferences once it is done
/// with it. False at the end of the track.
bool receiveFrame(Pass &p) {
    while (!p.decoderDone) {
        int status = avcodec_receive_frame(p.decoder, p.frame);
        if (status == 0) return true;
        if (status == AVERROR_EOF) {
            p.decoderDone = true;
            break;
        }
        if (status != AVERROR(EAGAIN)) {
            throw MediaError(MediaError::Kind::decodeFailed, "The file's audio could not be decoded: " + ffmpegErrorText(status));
        }
        if (p.inputDone) { // the decoder wants input although it was drained
            p.decoderDone = true;
            break;
        }
        status = av_read_frame(p.format, p.packet);
        if (status < 0) {
            // The end of the file, or a damaged tail: what was read so far is the track.
            p.inputDone = true;
            avcodec_send_packet(p.decoder, nullptr);
            continue;
        }
        if (p.packet->stream_index == p.streamIndex) {
            status = avcodec_send_packet(p.decoder, p.packet);
            // A damaged packet is skipped, as players do; the track goes on after it.
            (void)status;
        }
        av_packet_unref(p.packet);
    }
    return false;
}

/// A decoded frame's time in its stream's time base (AV_NOPTS_VALUE when unknown). The decoder
/// has already moved it past the encoder delay it dropped.
int64_t timestampOf(const AVFrame &frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

/// The time of the first frame of the pass's track that holds samples, in the stream's time base.
std::optional<int64_t> firstFrameTimestamp(Pass &p) {
    while (receiveFrame(p)) {
        const bool hasSamples = p.frame->nb_samples > 0;
        const int64_t timestamp = timestampOf(*p.frame);
        av_frame_unref(p.frame);
        if (!hasSamples) continue;
        if (timestamp == AV_NOPTS_VALUE) return std::nullopt;
        return timestamp;
    }
    return std::nullopt;
}

/// The file's picture: its first video track that is not a cover image. Null for sound alone.
const AVStream *pictureOf(const AVFormatContext &format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream *stream = format.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) return stream;
    }
    return nullptr;
}

bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

/// Containers whose timestamps place every decoded frame on the exact sample, so that a seek
/// followed by dropping frames up to the target is sample accurate. Elsewhere (MP3 and other
/// raw streams, Matroska's millisecond clocks) the reader decodes forward from the start instead.
bool hasSampleExactTimestamps(const AVFormatContext *format) {
    const std::string name = format->iformat->name;
    return name.find("mov") != std::string::npos || name == "flac" || name == "wav" || name == "aiff" || name == "ogg" ||
           name == "w64" || name == "caf";
}

/// Containers and codecs whose packets carry their exact decoded durations, with the encoder delay
/// and end padding declared beside them: MP4 and QuickTime sample tables, MP3 and FLAC frames,
/// and Opus and FLAC in Ogg, whose granule positions are exact. Every other pairing is counted by
/// decoding.
bool hasExactPacketDurations(const AVFormatContext *format, AVCodecID codec) {
    const std::string name = format->iformat->name;
    if (name.find("mov") != std::string::npos || name == "mp3" || name == "flac") return true;
    if (name == "ogg") return codec == AV_CODEC_ID_OPUS || codec == AV_CODEC_ID_FLAC;
    return false;
}

/// Containers that store PCM as one run of fixed-size frames after a header, so the file's size
/// tells how many frames are really there.
bool storesPcmAsOneDataRun(const AVFormatContext *format) {
    const std::string name = format->iformat->name;
    return name == "wav" || name == "w64" || name == "aiff" || name == "caf" || name == "au";
}

} // namespace

struct AudioFile::State {
    std::string path;
    std::unique_ptr<Pass> pass;
    AudioFormat format;
    int64_t length = 0;
    int64_t position = 0;
    bool exactTimestamps = false;
    std::optional<int64_t> originTimestamp; // pts of the first frame of a fresh pass

    // Decoded frames not yet handed out: planar, `pendingCount` frames from `pendingOffset`,
    // the first of which has the sample index `pendingIndex`.
    std::vector<std::vector<float>> pending;
    size_t pendingOffset = 0;
    size_t pendingCount = 0;
    int64_t pendingIndex = 0;
    bool nextFrameIndexFromTimestamp = false; // after a seek, place the next frame by its pts

    int64_t nextIndex() const { return pendingIndex + int64_t(pendingOffset); }
    size_t pendingAvailable() const { return pendingCount - pendingOffset; }

    void restart() {
        pass = openPass(path, true);
        pendingOffset = pendingCount = 0;
        pendingIndex = 0;
        nextFrameIndexFromTimestamp = false;
    }

    /// Counts the frames a full decode yields. Where the container states every packet's exact
    /// duration and the delay and padding to trim, these are added up without decoding; elsewhere
    /// the durations are only the demuxer's estimates (Vorbis, WMA, Matroska's millisecond
    /// clocks), which fall short of the recording's end, so the file is decoded to count.
    int64_t countFrames() {
        auto counting = openPass(path, false);
        AVStream *stream = counting->stream();
        const AVCodecID codec = stream->codecpar->codec_id;
        if (isPcm(codec) && stream->codecpar->block_align > 0 && storesPcmAsOneDataRun(counting->format)) {
            return countPcmFrames(*counting);
        }
        if (!hasExactPacketDurations(counting->format, codec)) return countFramesByDecoding();
        // Ogg already cuts the last packet's duration at the stream's final granule position; the
        // end padding it also reports must not be taken off a second time.
        const bool durationsExcludeEndPadding = std::string(counting->format->iformat->name) == "ogg";
        const AVRational sampleTime{1, int(format.sampleRate)};
        int64_t total = 0;
        while (true) {
            const int status = av_read_frame(counting->format, counting->packet);
            if (status < 0) break;
            if (counting->packet->stream_index != counting->streamIndex) {
                av_packet_unref(counting->packet);
                continue;
            }
            if (counting->packet->duration <= 0) {
                av_packet_unref(counting->packet);
                return countFramesByDecoding();
            }
            if (!(counting->packet->flags & AV_PKT_FLAG_DISCARD)) {
                total += av_rescale_q(counting->packet->duration, stream->time_base, sampleTime);
                size_t size = 0;
                const uint8_t *skip = av_packet_get_side_data(counting->packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (skip && size >= 8) {
                    uint32_t atStart = 0, atEnd = 0;
                    std::memcpy(&atStart, skip, 4);
                    std::memcpy(&atEnd, skip + 4, 4);
                    total -= int64_t(atStart);
                    if (!durationsExcludeEndPadding) total -= int64_t(atEnd);
                }
            }
            av_packet_unref(counting->packet);
        }
        return std::max<int64_t>(0, total);
    }

    /// PCM: the declared length, unless the file ends before it (a truncated recording).
    int64_t countPcmFrames(Pass &counting) {
        AVStream *stream = counting.stream();
        const int blockAlign = stream->codecpar->block_align;
        const int64_t fileSize = avio_size(counting.format->pb);
        int64_t dataStart = -1;
        if (av_read_frame(counting.format, counting.packet) >= 0) {
            dataStart = counting.packet->pos;
            av_packet_unref(counting.packet);
        } else {
            return 0;
        }
        int64_t declared = -1;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            declared = av_rescale_q(stream->duration, stream->time_base, AVRational{1, int(format.sampleRate)});
        }
        int64_t present = -1;
        if (fileSize > 0 && dataStart >= 0) present = (fileSize - dataStart) / blockAlign;
        if (declared < 0 && present < 0) return countFramesByDecoding();
        if (declared < 0) return present;
        if (present < 0) return declared;
        return std::min(declared, present);
    }

    int64_t countFramesByDecoding() {
        restart();
        int64_t total = 0;
        while (decodeFrame()) {
            total += int64_t(pendingCount);
            pendingOffset = pendingCount;
        }
        return total;
    }

    /// Decodes the next frame into `pending` (which must be used up). False at the end of the track.
    bool decodeFrame() {
        while (receiveFrame(*pass)) {
            const bool stored = storeFrame(*pass->frame);
            av_frame_unref(pass->frame);
            if (stored) return true;
        }
        return false;
    }

    /// Converts a decoded frame to planar float behind the frames already handed out.
    bool storeFrame(const AVFrame &frame) {
        const int frames = frame.nb_samples;
        if (frames <= 0) return false;
        int64_t index = nextIndex();
        const int64_t timestamp = timestampOf(frame);
        if (pendingIndex == 0 && pendingCount == 0 && !nextFrameIndexFromTimestamp && !originTimestamp) {
            if (timestamp != AV_NOPTS_VALUE) originTimestamp = timestamp;
        }
        if (nextFrameIndexFromTimestamp) {
            nextFrameIndexFromTimestamp = false;
            if (timestamp == AV_NOPTS_VALUE || !originTimestamp) {
                index = -1; // unknown: the caller falls back to decoding from the start
            } else {
                index = av_rescale_q(timestamp - *originTimestamp, pass->stream()->time_base, AVRational{1, int(format.sampleRate)});
            }
        }
        const int channels = format.channelCount;
        for (auto &run : pending) run.resize(size_t(frames));
        const int frameChannels = frame.ch_layout.nb_channels;
        const int usable = std::min(channels, frameChannels);
        const auto sampleFormat = AVSampleFormat(frame.format);
        if (sampleFormat == AV_SAMPLE_FMT_FLTP) {
            for (int c = 0; c < usable; ++c) std::memcpy(pending[c].data(), frame.extended_data[c], sizeof(float) * frames);
        } else if (sampleFormat == AV_SAMPLE_FMT_FLT) {
            const auto *interleaved = reinterpret_cast<const float *>(frame.extended_data[0]);
            for (int c = 0; c < usable; ++c) {
                float *out = pending[c].data();
                for (int i = 0; i < frames; ++i) out[i] = interleaved[size_t(i) * frameChannels + c];
            }
        } else {
            convertSamples(frame, usable);
        }
        for (int c = usable; c < channels; ++c) std::fill(pending[c].begin(), pending[c].end(), 0.0f);
        pendingIndex = index;
        pendingOffset = 0;
        pendingCount = size_t(frames);
        return true;
    }

    void convertSamples(const AVFrame &frame, int usable) {
        Pass &p = *pass;
        if (!p.sampleConverter) {
            int status = swr_alloc_set_opts2(&p.sampleConverter, const_cast<AVChannelLayout *>(&frame.ch_layout), AV_SAMPLE_FMT_FLTP, frame.sample_rate,
                                             const_cast<AVChannelLayout *>(&frame.ch_layout), AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
            if (status >= 0) status = swr_init(p.sampleConverter);
            if (status < 0) {
                throw MediaError(MediaError::Kind::formatUnsupported, "The file's sample format cannot be converted: " + ffmpegErrorText(status));
            }
        }
        std::vector<uint8_t *> outputs(size_t(frame.ch_layout.nb_channels), nullptr);
        std::vector<std::vector<float>> spare;
        for (int c = 0; c < frame.ch_layout.nb_channels; ++c) {
            if (c < usable) {
                outputs[c] = reinterpret_cast<uint8_t *>(pending[c].data());
            } else {
                spare.emplace_back(size_t(frame.nb_samples));
                outputs[c] = reinterpret_cast<uint8_t *>(spare.back().data());
            }
        }
        const int converted = swr_convert(p.sampleConverter, outputs.data(), frame.nb_samples,
                                          const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples);
        if (converted < 0) {
            throw MediaError(MediaError::Kind::decodeFailed, "The file's samples could not be converted: " + ffmpegErrorText(converted));
        }
    }

    /// Drops decoded frames until the next one handed out is `target`. False at the end of the track.
    bool skipTo(int64_t target) {
        while (nextIndex() < target) {
            if (pendingAvailable() == 0) {
                pendingIndex = nextIndex();
                pendingOffset = pendingCount = 0;
                if (!decodeFrame()) return false;
                continue;
            }
            const int64_t drop = std::min<int64_t>(int64_t(pendingAvailable()), target - nextIndex());
            pendingOffset += size_t(drop);
        }
        return true;
    }

    bool seekByTimestamp(int64_t target) {
        AVStream *stream = pass->stream();
        const AVRational sampleTime{1, int(format.sampleRate)};
        const int frameSize = pass->decoder->frame_size > 0 ? pass->decoder->frame_size : 4096;
        const int64_t preroll = int64_t(stream->codecpar->seek_preroll) + 3 * int64_t(frameSize);
        const int64_t from = std::max<int64_t>(0, target - preroll);
        const int64_t timestamp = av_rescale_q(from, sampleTime, stream->time_base) + *originTimestamp;
        if (av_seek_frame(pass->format, pass->streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(pass->decoder);
        pass->inputDone = pass->decoderDone = false;
        pendingOffset = pendingCount = 0;
        nextFrameIndexFromTimestamp = true;
        if (!decodeFrame()) return false;
        if (pendingIndex < 0 || pendingIndex > target) return false;
        return true;
    }

    /// Makes `target` the next frame to hand out. False at the end of the track.
    bool moveTo(int64_t target) {
        const int64_t current = nextIndex();
        if (target == current) return true;
        const int64_t nearby = int64_t(format.sampleRate) * 2; // decoding 2 s costs less than a seek
        if (target > current && (!exactTimestamps || target - current <= nearby)) return skipTo(target);
        if (exactTimestamps && originTimestamp && target > nearby) {
            if (seekByTimestamp(target)) return skipTo(target);
        }
        restart();
        return skipTo(target);
    }
};

AudioFile::AudioFile(const std::filesystem::path &path) : state_(std::make_unique<State>()) {
    auto &s = *state_;
    s.path = path.string();
    s.pass = openPass(s.path, true);
    const AVCodecParameters *parameters = s.pass->stream()->codecpar;
    s.format.sampleRate = parameters->sample_rate > 0 ? parameters->sample_rate : s.pass->decoder->sample_rate;
    s.format.channelCount = parameters->ch_layout.nb_channels > 0 ? parameters->ch_layout.nb_channels : s.pass->decoder->ch_layout.nb_channels;
    if (!s.format.isValid()) {
        throw MediaError(MediaError::Kind::formatUnsupported, "The file's audio track has no usable sample rate or channel count.");
    }
    s.pending.resize(size_t(s.format.channelCount));
    s.exactTimestamps = hasSampleExactTimestamps(s.pass->format);
    s.length = s.countFrames();
    s.restart();
}

AudioFile::~AudioFile() = default;
AudioFile::AudioFile(AudioFile &&) noexcept = default;
AudioFile &AudioFile::operator=(AudioFile &&) noexcept = default;

AudioFormat AudioFile::fileFormat() const { return state_->format; }
int64_t AudioFile::length() const { return state_->length; }

int64_t AudioFile::startFrame() const {
    const auto pass = openPass(state_->path, true);
    const AVRational sampleTime{1, int(state_->format.sampleRate)};
    const AVStream *picture = pictureOf(*pass->format);
    if (!picture) return 0;
    // A player's clock starts with the picture (or with the sound, when that comes first).
    int64_t pictureStart = 0;
    if (picture->start_time != AV_NOPTS_VALUE) {
        pictureStart = av_rescale_q(picture->start_time, picture->time_base, sampleTime);
    } else if (pass->format->start_time != AV_NOPTS_VALUE) {
        pictureStart = av_rescale_q(pass->format->start_time, AV_TIME_BASE_Q, sampleTime);
    } else {
        return 0;
    }
    // The track's own start time is no help: it counts the encoder delay that decoding drops, and
    // Matroska's demuxer gives 0 when the sound starts later than it looks ahead at opening.
    const std::optional<int64_t> first = firstFrameTimestamp(*pass);
    if (!first) return 0;
    return std::max<int64_t>(0, av_rescale_q(*first, pass->stream()->time_base, sampleTime) - pictureStart);
}
int64_t AudioFile::position() const { return state_->position; }
void AudioFile::setPosition(int64_t frame) { state_->position = std::clamp<int64_t>(frame, 0, state_->length); }

uint32_t AudioFile::read(AudioBuffer &buffer, uint32_t frames) {
    auto &s = *state_;
    if (!(buffer.format() == s.format)) {
        throw MediaError(MediaError::Kind::formatUnsupported, "The read buffer does not match the file's processing format.");
    }
    buffer.setFrameLength(0);
    const int64_t wanted = std::min<int64_t>({int64_t(frames), int64_t(buffer.frameCapacity()), s.length - s.position});
    if (wanted <= 0) return 0;
    if (!s.moveTo(s.position)) return 0;
    int64_t got = 0;
    while (got < wanted) {
        if (s.pendingAvailable() == 0) {
            s.pendingIndex = s.nextIndex();
            s.pendingOffset = s.pendingCount = 0;
            if (!s.decodeFrame()) break;
            continue;
        }
        const size_t take = size_t(std::min<int64_t>(int64_t(s.pendingAvailable()), wanted - got));
        for (int c = 0; c < s.format.channelCount; ++c) {
            std::memcpy(buffer.channel(c) + got, s.pending[c].data() + s.pendingOffset, sizeof(float) * take);
        }
        s.pendingOffset += take;
        got += int64_t(take);
    }
    buffer.setFrameLength(uint32_t(got));
    s.position += got;
    return uint32_t(got);
}

} // namespace platform::media
