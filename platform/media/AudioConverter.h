#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/media/AudioFormat.h"

#include <memory>

namespace platform::media {

/// Converts non-interleaved float audio from one rate and channel count to another. Fewer output
/// channels than input ones are mixed down with the standard layouts' matrix, scaled so that the
/// mix is never louder than its loudest input channel.
///
/// `convert(..., endOfStream = true)` treats the input as a complete stream: the resampler's
/// delayed tail is flushed into the output and the converter starts afresh for the next call.
/// With `endOfStream = false` the converter keeps its filter state between calls, for a live
/// stream cut into buffers.
class AudioConverter {
public:
    /// Throws MediaError(conversionFailed) when FFmpeg cannot convert between the formats.
    AudioConverter(AudioFormat input, AudioFormat output);
    ~AudioConverter();
    AudioConverter(AudioConverter &&) noexcept;
    AudioConverter &operator=(AudioConverter &&) noexcept;

    const AudioFormat &inputFormat() const { return input_; }
    const AudioFormat &outputFormat() const { return output_; }

    /// Converts the frames of `input` into `output` (replacing its contents, at most its capacity;
    /// anything beyond is dropped). Returns the number of frames written. Throws MediaError.
    uint32_t convert(const AudioBuffer &input, AudioBuffer &output, bool endOfStream = true);

    /// The same on raw channel pointers: `frames` frames from `input` (one pointer per input
    /// channel; may be zero frames), at most `capacity` frames written to `output` (one pointer per
    /// output channel). Returns the number of frames written.
    uint32_t convert(const float *const *input, uint32_t frames, float *const *output, uint32_t capacity, bool endOfStream);

private:
    struct State;
    AudioFormat input_;
    AudioFormat output_;
    std::unique_ptr<State> state_;
};

} // namespace platform::media
