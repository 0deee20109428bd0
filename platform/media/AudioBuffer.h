#pragma once

#include "platform/media/AudioFormat.h"

#include <cstdint>
#include <memory>
#include <span>

namespace platform::media {

/// A block of non-interleaved 32-bit float audio: `frameCapacity` frames of room per channel, of
/// which the first `frameLength` hold samples. One allocation holds every channel.
class AudioBuffer {
public:
    AudioBuffer() = default;
    /// Throws std::invalid_argument for an invalid format.
    AudioBuffer(AudioFormat format, uint32_t frameCapacity);

    AudioBuffer(AudioBuffer &&) noexcept = default;
    AudioBuffer &operator=(AudioBuffer &&) noexcept = default;
    AudioBuffer(const AudioBuffer &other);
    AudioBuffer &operator=(const AudioBuffer &other);

    const AudioFormat &format() const { return format_; }
    uint32_t frameCapacity() const { return frameCapacity_; }
    uint32_t frameLength() const { return frameLength_; }
    /// Sets the number of valid frames; it never exceeds the capacity (larger values are cut).
    void setFrameLength(uint32_t frames);

    float *channel(int index) { return samples_.get() + size_t(index) * frameCapacity_; }
    const float *channel(int index) const { return samples_.get() + size_t(index) * frameCapacity_; }
    std::span<float> frames(int index) { return {channel(index), frameLength_}; }
    std::span<const float> frames(int index) const { return {channel(index), frameLength_}; }

    /// Copies `count` frames of `source` starting at `startFrame` behind this buffer's frames.
    /// Returns false (and appends nothing) when the formats differ or the source holds too few
    /// frames; when this buffer lacks room the count is cut to the room left.
    bool appendContents(const AudioBuffer &source, int64_t startFrame, uint32_t count);

private:
    AudioFormat format_{};
    uint32_t frameCapacity_ = 0;
    uint32_t frameLength_ = 0;
    std::unique_ptr<float[]> samples_;
};

} // namespace platform::media
