/*
 * Renders an audio composition, a list of segments each taking a file to a start time and
 * duration, into one AAC file in an M4A container. run picks the output rate and channel count
 * from the first segment's file, then walks the segments in order, reading each through an
 * optional converter and filling gaps and short reads with silence, so every segment lands on its
 * frame position. AacWriter buffers those frames and encodes them in encoder-sized frames. Output
 * goes to a temporary sibling that is renamed onto the destination only after success. Status and
 * error text are shared with other threads under a mutex; cancel and the stop token are checked
 * between reads.
 */
#include "platform/media/AssetExporter.h"

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFile.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace platform::media {

namespace {

// The rates the output keeps as they are; any other rate is converted to the fallback.
constexpr std::array<int, 13> aacSampleRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};
constexpr int fallbackSampleRate = 44100;
// Stereo gives 128000 bits per second.
constexpr int64_t bitRatePerChannel = 64000;
// Frames read from a file per step; also the step size for silence, which bounds how far the
// pending buffers grow.
constexpr uint32_t readFrames = 8192;

/// Thrown inside a run to end it; never leaves `run`.
struct Stopped {};
struct Failed {
    std::string reason;
};

/// A rational time in frames of `rate`, rounded to the nearest frame.
int64_t framesAt(MediaTime time, int rate) {
    // Computes (2·value·rate + timescale) / (2·timescale), rounding half up. Example: 1/3 s at
    // 8000 Hz gives 16003 / 6 = 2667. The 128-bit product cannot overflow.
    const __int128 scaled = __int128(time.value) * rate * 2 + time.timescale;
    return int64_t(scaled / (__int128(time.timescale) * 2));
}

void check(int status, const char *what) {
    if (status < 0) throw Failed{std::string(what) + ": " + ffmpegErrorText(status)};
}

/// The encoder and muxer of one output file, fed planar float frames of exactly the encoder's
/// frame size (the last one may be shorter).
class AacWriter {
public:
    AacWriter(const std::filesystem::path &path, int sampleRate, int channels) {
        // FFmpeg's "ipod" muxer writes the M4A container.
        const AVOutputFormat *format = av_guess_format("ipod", nullptr, nullptr);
        if (!format) throw Failed{"the M4A container is not available"};
        check(avformat_alloc_output_context2(&output_, format, nullptr, path.c_str()), "the M4A file could not be prepared");
        const AVCodec *codec = avcodec_find_encoder_by_name("aac");
        if (!codec) throw Failed{"the AAC encoder is not available"};
        encoder_ = avcodec_alloc_context3(codec);
        if (!encoder_) throw Failed{"the AAC encoder could not be created"};
        encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder_->sample_rate = sampleRate;
        av_channel_layout_default(&encoder_->ch_layout, channels);
        encoder_->bit_rate = bitRatePerChannel * channels;
        encoder_->time_base = AVRational{1, sampleRate};
        // Must be set before the encoder is opened, so the encoder puts its setup data in the
        // stream header the container requires.
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(encoder_, codec, nullptr), "the AAC encoder could not be opened");

        stream_ = avformat_new_stream(output_, nullptr);
        if (!stream_) throw Failed{"the audio track could not be added"};
        stream_->time_base = encoder_->time_base;
        check(avcodec_parameters_from_context(stream_->codecpar, encoder_), "the audio track could not be described");
        check(avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE), "the M4A file could not be opened");
        check(avformat_write_header(output_, nullptr), "the M4A header could not be written");

        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!frame_ || !packet_) throw Failed{"out of memory"};
        // Some encoders report no fixed frame size; 1024 is used then.
        frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = sampleRate;
        check(av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout), "the channel layout could not be set");
        frame_->nb_samples = frameSize_;
        check(av_frame_get_buffer(frame_, 0), "the audio frame could not be allocated");
        // One queue per output channel.
        pending_.assign(size_t(channels), std::vector<float>());
        for (auto &channel : pending_) channel.reserve(size_t(frameSize_) * 2 + readFrames);
    }

    // avio_closep in finish nulls pb, so a file closed there is not closed again.
    ~AacWriter() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        if (output_) {
            if (output_->pb) avio_closep(&output_->pb);
            avformat_free_context(output_);
        }
    }

    int channels() const { return int(pending_.size()); }

    /// Queues `frames` frames of `source` (one pointer per channel; null pointers mean silence).
    void append(const float *const *source, int sourceChannels, int64_t frames) {
        // All channels grow by the same count, so pending_[0].size() stands for all of them.
        for (int c = 0; c < channels(); ++c) {
            auto &channel = pending_[size_t(c)];
            // A mono source fills every output channel; otherwise channels pair up.
            const float *samples = source ? source[std::min(c, sourceChannels - 1)] : nullptr;
            if (samples) {
                channel.insert(channel.end(), samples, samples + frames);
            } else {
                channel.resize(channel.size() + size_t(frames), 0.0f);
            }
        }
        // Sends every whole frame at once; the remainder waits for more input or for finish.
        encodeFullFrames();
    }

    void appendSilence(int64_t frames) {
        while (frames > 0) {
            // Example: 20000 frames go in steps of 8192, 8192 and 3616.
            const int64_t step = std::min<int64_t>(frames, readFrames);
            append(nullptr, 0, step);
            frames -= step;
        }
    }

    // Order matters: the last short frame, then a null frame to flush the encoder, then draining
    // its delayed packets, then the trailer, then closing the file.
    void finish() {
        if (!pending_[0].empty()) encode(int(pending_[0].size()));
        check(avcodec_send_frame(encoder_, nullptr), "the AAC encoder could not be flushed");
        drain();
        check(av_write_trailer(output_), "the M4A file could not be completed");
        check(avio_closep(&output_->pb), "the M4A file could not be closed");
    }

private:
    void encodeFullFrames() {
        size_t consumed = 0;
        const size_t available = pending_[0].size();
        // Example: frame size 1024 with 2500 queued encodes two frames and keeps 452.
        while (available - consumed >= size_t(frameSize_)) {
            encodeFrom(consumed, frameSize_);
            consumed += size_t(frameSize_);
        }
        if (consumed > 0) {
            // One erase after the loop instead of one per frame.
            for (auto &channel : pending_) channel.erase(channel.begin(), channel.begin() + std::ptrdiff_t(consumed));
        }
    }

    void encode(int frames) {
        encodeFrom(0, frames);
        for (auto &channel : pending_) channel.clear();
    }

    void encodeFrom(size_t offset, int frames) {
        // Copies the buffer if the encoder still holds a reference to the previous one, so that
        // data is not overwritten.
        check(av_frame_make_writable(frame_), "the audio frame is not writable");
        frame_->nb_samples = frames;
        for (int c = 0; c < channels(); ++c) {
            std::memcpy(frame_->data[c], pending_[size_t(c)].data() + offset, size_t(frames) * sizeof(float));
        }
        // Timestamps count samples, matching the 1/sampleRate time base.
        frame_->pts = samplesSent_;
        samplesSent_ += frames;
        check(avcodec_send_frame(encoder_, frame_), "the audio could not be encoded");
        drain();
    }

    void drain() {
        while (true) {
            const int status = avcodec_receive_packet(encoder_, packet_);
            // EAGAIN means the encoder needs more input; EOF comes after the flush in finish.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            check(status, "the audio could not be encoded");
            // The muxer may change the stream's time base when writing the header, so packet times
            // are rescaled from the encoder's.
            av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            check(av_interleaved_write_frame(output_, packet_), "the M4A file could not be written");
        }
    }

    AVFormatContext *output_ = nullptr;
    AVCodecContext *encoder_ = nullptr;
    AVStream *stream_ = nullptr;
    AVFrame *frame_ = nullptr;
    AVPacket *packet_ = nullptr;
    int frameSize_ = 1024;
    int64_t samplesSent_ = 0;
    std::vector<std::vector<float>> pending_;
};

/// A new, empty file beside `destination` that only this process can have made ("O_EXCL"). Its
/// name is short and fixed in length: a name derived from the destination's would be too long
/// for the file system whenever the destination's own name is near the limit. It is created
/// with the mode the user's file creation mask leaves of 0666, as every new file is, since it
/// becomes the exported file.
std::filesystem::path makeTemporarySibling(const std::filesystem::path &destination) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    // sizeof counts the terminating null, so the last valid index is sizeof − 2: 62 characters,
    // indices 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".quillon-export-";
        for (int letter = 0; letter < 6; ++letter) name += letters[pick(source)];
        const auto path = destination.parent_path() / name;
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Closed at once; the writer reopens the file by its path.
        if (descriptor >= 0) {
            ::close(descriptor);
            return path;
        }
        // A name taken by another file or an interrupted call gets another attempt; any other
        // error ends the search.
        if (errno != EEXIST && errno != EINTR)
            throw Failed{"the file could not be created in its folder: " + std::string(std::strerror(errno))};
    }
    // Reached only after 100 taken names in a row.
    throw Failed{"the file could not be created in its folder: " + std::string(std::strerror(EEXIST))};
}

} // namespace

AssetExporter::AssetExporter(AudioComposition composition) : composition_(std::move(composition)) {}

bool AssetExporter::isSupportedSampleRate(int sampleRate) {
    return std::find(aacSampleRates.begin(), aacSampleRates.end(), sampleRate) != aacSampleRates.end();
}

void AssetExporter::cancel() { cancelled_ = true; }

AssetExporter::Status AssetExporter::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string AssetExporter::errorText() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void AssetExporter::finish(Status status, std::string error) {
    std::lock_guard lock(mutex_);
    status_ = status;
    error_ = std::move(error);
}

AssetExporter::Status AssetExporter::run(const std::filesystem::path &destination, std::stop_token stop,
                                         const std::function<void(double)> &progress) {
    // Checked at the start, between reads and before the file is finished.
    const auto stopped = [&] { return cancelled_.load() || stop.stop_requested(); };
    if (stopped()) {
        finish(Status::cancelled);
        return Status::cancelled;
    }
    finish(Status::exporting);
    // Later code takes segments.front(), which needs at least one segment.
    if (composition_.isEmpty()) {
        finish(Status::failed, "the composition holds no audio");
        return Status::failed;
    }

    std::optional<std::filesystem::path> temporary;
    try {
        const auto &segments = composition_.segments();
        AudioFormat outputFormat;
        {
            const AudioFile first(segments.front().file);
            const int rate = int(first.fileFormat().sampleRate);
            outputFormat.sampleRate = isSupportedSampleRate(rate) ? rate : fallbackSampleRate;
            // More than two channels become two, and a file reporting fewer than one channel gets
            // one.
            outputFormat.channelCount = std::clamp(first.fileFormat().channelCount, 1, 2);
        }
        const int rate = int(outputFormat.sampleRate);
        // At least 1, so the progress fraction never divides by zero.
        const int64_t totalFrames = std::max<int64_t>(framesAt(composition_.duration(), rate), 1);

        temporary = makeTemporarySibling(destination);
        AacWriter writer(*temporary, rate, outputFormat.channelCount);
        int64_t written = 0;

        for (const auto &segment : segments) {
            const int64_t start = framesAt(segment.start, rate);
            const int64_t length = framesAt(segment.duration, rate);
            // Fills the gap since the previous segment's end with silence. A segment that starts
            // earlier gets no silence and is appended right after what is already written.
            if (start > written) {
                writer.appendSilence(start - written);
                written = start;
            }
            AudioFile reader(segment.file);
            const AudioFormat inputFormat = reader.processingFormat();
            AudioBuffer input(inputFormat, readFrames);
            // Converted to the output rate; more channels than the output's are mixed down (a film's
            // dialogue sits in its centre channel), fewer are copied across by the writer.
            const AudioFormat convertedFormat{outputFormat.sampleRate,
                                              std::min(inputFormat.channelCount, outputFormat.channelCount)};
            std::optional<AudioConverter> converter;
            std::optional<AudioBuffer> converted;
            if (!(inputFormat == convertedFormat)) {
                converter.emplace(inputFormat, convertedFormat);
                // Example: 48000 Hz to 44100 Hz gives 8192·44100/48000 = 7526, plus 64 = 7590
                // frames.
                const auto capacity = uint32_t(double(readFrames) * outputFormat.sampleRate / inputFormat.sampleRate) + 64;
                converted.emplace(convertedFormat, capacity);
            }
            std::vector<const float *> pointers(size_t(convertedFormat.channelCount));
            int64_t placed = 0;
            auto place = [&](const AudioBuffer &buffer) {
                // Caps each append at what the segment still needs, so a longer file never runs
                // past its duration.
                const int64_t count = std::min<int64_t>(buffer.frameLength(), length - placed);
                if (count <= 0) return;
                for (int c = 0; c < convertedFormat.channelCount; ++c) pointers[size_t(c)] = buffer.channel(c);
                writer.append(pointers.data(), convertedFormat.channelCount, count);
                placed += count;
            };
            while (placed < length) {
                if (stopped()) throw Stopped{};
                const uint32_t read = reader.read(input, readFrames);
                if (converter) {
                    // The last argument is true only on the call after the reader returned no
                    // frames.
                    converter->convert(input, *converted, read == 0);
                    place(*converted);
                } else {
                    place(input);
                }
                // A read of zero frames ends the file, after the converter's remaining output has
                // been placed.
                if (read == 0) break;
                if (progress) progress(double(written + placed) / double(totalFrames));
            }
            // A file that decodes a little shorter than it declared still ends on time.
            if (placed < length) writer.appendSilence(length - placed);
            // The next segment's gap is measured from this segment's declared end.
            written = start + length;
        }
        // Pads the end up to the composition's total duration.
        if (written < totalFrames) writer.appendSilence(totalFrames - written);
        // A cancel during the last segment still stops before the file is finished.
        if (stopped()) throw Stopped{};
        writer.finish();

        std::error_code error;
        std::filesystem::rename(*temporary, destination, error);
        if (error) throw Failed{"the file could not be saved: " + error.message()};
        // Cleared so the cleanup below does not delete the saved file.
        temporary.reset();
        if (progress) progress(1.0);
        finish(Status::completed);
    } catch (const Stopped &) {
        finish(Status::cancelled);
    } catch (const Failed &failure) {
        finish(Status::failed, failure.reason);
    } catch (const MediaError &failure) {
        finish(Status::failed, failure.what());
    } catch (const std::bad_alloc &) {
        finish(Status::failed, "out of memory");
    }
    // Reached after a failure or a cancel. The writer has been destroyed by then, so the file is
    // closed before it is removed.
    if (temporary) {
        std::error_code ignored;
        std::filesystem::remove(*temporary, ignored);
    }
    // Read under the lock, as finish stored it.
    return status();
}

} // namespace platform::media
