#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFormat.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace platform::media {

/// An audio or video file opened for reading its (first) audio track as 32-bit float,
/// non-interleaved frames. Any container and codec FFmpeg can decode will do.
///
/// `length()` is the exact number of frames a reader gets from the start to the end: it honours
/// the encoder delay and padding the container declares. Where packet durations are only
/// estimates (Vorbis, WMA, anything in Matroska or WebM), opening decodes the track once to count
/// it.
///
/// Reads start at `position()` with sample accuracy: reading on from where the last read stopped
/// just continues decoding; any other position decodes again from a point before it and drops what
/// comes before the position.
///
/// One reader at a time: an `AudioFile` is not safe for concurrent use.
class AudioFile {
public:
    /// Opens `path`; throws MediaError (openFailed, noAudioStream, decodeFailed) when it cannot.
    explicit AudioFile(const std::filesystem::path &path);
    ~AudioFile();
    AudioFile(AudioFile &&) noexcept;
    AudioFile &operator=(AudioFile &&) noexcept;

    /// The stored format: the track's own sample rate and channel count.
    AudioFormat fileFormat() const;
    /// The format reads deliver: 32-bit float, non-interleaved, at the stored rate and channels.
    AudioFormat processingFormat() const { return fileFormat(); }
    int64_t length() const;
    /// Where the track's first frame sounds on the clock a player shows for the file, in frames at
    /// the stored rate: after the start of the picture, for a video whose sound starts later than
    /// its picture; 0 for sound alone and for sound that starts with or before the picture. Opens
    /// the file once more and decodes its first frame, whose time is exact only once the encoder
    /// delay has been dropped. Throws MediaError.
    int64_t startFrame() const;
    int64_t position() const;
    /// Moves the read position; values outside [0, length] are clamped.
    void setPosition(int64_t frame);

    /// Reads up to `frames` frames (at most the buffer's capacity) at the position into `buffer`,
    /// replacing its contents, and advances the position. Fewer frames come back only at the end
    /// of the track (zero there). Throws MediaError(decodeFailed) when the data cannot be decoded.
    uint32_t read(AudioBuffer &buffer, uint32_t frames);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::media
