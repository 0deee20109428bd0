/*
 * Manages AudioBuffer's single planar allocation, where channel c starts at c times the capacity,
 * so copying and appending work channel by channel on the first frameLength frames.
 */
#include "platform/media/AudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform::media {

AudioBuffer::AudioBuffer(AudioFormat format, uint32_t frameCapacity) : format_(format), frameCapacity_(frameCapacity) {
    if (!format.isValid()) throw std::invalid_argument("AudioBuffer: invalid audio format");
    // for_overwrite: callers fill what they use, and a 30-second read buffer need not be cleared first.
    samples_ = std::make_unique_for_overwrite<float[]>(std::max<size_t>(1, size_t(frameCapacity) * size_t(format.channelCount)));
}

// Delegates to copy assignment, which starts from the default members, so samples_ is null until
// allocated.
AudioBuffer::AudioBuffer(const AudioBuffer &other) { *this = other; }

AudioBuffer &AudioBuffer::operator=(const AudioBuffer &other) {
    if (this == &other) return *this;
    format_ = other.format_;
    frameCapacity_ = other.frameCapacity_;
    frameLength_ = other.frameLength_;
    if (other.samples_) {
        // Same size rule as the constructor, so a zero capacity still allocates one float.
        const size_t total = std::max<size_t>(1, size_t(frameCapacity_) * size_t(format_.channelCount));
        samples_ = std::make_unique_for_overwrite<float[]>(total);
        // Only the valid frames are copied; the rest of the capacity stays uninitialised.
        for (int c = 0; c < format_.channelCount; ++c) std::memcpy(channel(c), other.channel(c), sizeof(float) * frameLength_);
    } else {
        samples_.reset();
    }
    return *this;
}

void AudioBuffer::setFrameLength(uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

bool AudioBuffer::appendContents(const AudioBuffer &source, int64_t startFrame, uint32_t count) {
    if (!(source.format_ == format_)) return false;
    if (startFrame < 0 || startFrame + int64_t(count) > int64_t(source.frameLength_)) return false;
    // Cut to the room left: a capacity of 1024 holding 1000 frames takes at most 24 of a 50-frame
    // request.
    count = std::min(count, frameCapacity_ - frameLength_);
    for (int c = 0; c < format_.channelCount; ++c) {
        std::memcpy(channel(c) + frameLength_, source.channel(c) + startFrame, sizeof(float) * count);
    }
    frameLength_ += count;
    return true;
}

} // namespace platform::media
