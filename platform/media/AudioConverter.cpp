#include "platform/media/AudioConverter.h"

#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform::media {

struct AudioConverter::State {
    SwrContext *context = nullptr;
    ~State() { swr_free(&context); }
};

namespace {

AVChannelLayout layoutOf(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

bool isWholeRate(double rate) { return rate > 0 && rate <= 2147483647.0 && std::floor(rate) == rate; }

} // namespace

AudioConverter::AudioConverter(AudioFormat input, AudioFormat output)
    : input_(input), output_(output), state_(std::make_unique<State>()) {
    if (!input.isValid() || !output.isValid() || !isWholeRate(input.sampleRate) || !isWholeRate(output.sampleRate)) {
        throw MediaError(MediaError::Kind::conversionFailed, "The audio formats cannot be converted.");
    }
    AVChannelLayout in = layoutOf(input.channelCount);
    AVChannelLayout out = layoutOf(output.channelCount);
    int status = swr_alloc_set_opts2(&state_->context, &out, AV_SAMPLE_FMT_FLTP, int(output.sampleRate), &in,
                                     AV_SAMPLE_FMT_FLTP, int(input.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // For float samples swresample leaves its mixing matrix as the layouts give it, and a mix down
    // adds the channels up: +3 dB for stereo to mono, 9 dB and more from surround, clipped by
    // whoever turns the result into integers. Scaled so that no output channel's coefficients add
    // up to more than 1, a mix is never louder than its loudest input.
    if (status >= 0) status = av_opt_set_double(state_->context, "rematrix_maxval", 1.0, 0);
    if (status >= 0) status = swr_init(state_->context);
    if (status < 0) {
        throw MediaError(MediaError::Kind::conversionFailed, "The audio converter could not be set up: " + ffmpegErrorText(status));
    }
}

AudioConverter::~AudioConverter() = default;
AudioConverter::AudioConverter(AudioConverter &&) noexcept = default;
AudioConverter &AudioConverter::operator=(AudioConverter &&) noexcept = default;

uint32_t AudioConverter::convert(const AudioBuffer &input, AudioBuffer &output, bool endOfStream) {
    if (!(input.format() == input_) || !(output.format() == output_)) {
        throw MediaError(MediaError::Kind::conversionFailed, "The audio buffers do not match the converter's formats.");
    }
    std::vector<const float *> in(size_t(input_.channelCount));
    for (int c = 0; c < input_.channelCount; ++c) in[c] = input.channel(c);
    std::vector<float *> out(size_t(output_.channelCount));
    for (int c = 0; c < output_.channelCount; ++c) out[c] = output.channel(c);
    const uint32_t written = convert(in.data(), input.frameLength(), out.data(), output.frameCapacity(), endOfStream);
    output.setFrameLength(written);
    return written;
}

uint32_t AudioConverter::convert(const float *const *input, uint32_t frames, float *const *output, uint32_t capacity, bool endOfStream) {
    SwrContext *context = state_->context;
    std::vector<const uint8_t *> in(size_t(input_.channelCount));
    std::vector<uint8_t *> out(size_t(output_.channelCount));
    auto pointOutputAt = [&](uint32_t offset) {
        for (int c = 0; c < output_.channelCount; ++c) out[c] = reinterpret_cast<uint8_t *>(output[c] + offset);
    };
    auto check = [](int result) {
        if (result < 0) throw MediaError(MediaError::Kind::conversionFailed, "The audio could not be converted: " + ffmpegErrorText(result));
        return result;
    };

    // The input goes in blocks: swresample copies each call's input into buffers of its own,
    // and whole 30-second pieces would make it allocate and clear megabytes per call.
    constexpr uint32_t block = 16384;
    uint32_t written = 0;
    for (uint32_t offset = 0; offset < frames; offset += block) {
        const uint32_t count = std::min(block, frames - offset);
        for (int c = 0; c < input_.channelCount; ++c) in[c] = reinterpret_cast<const uint8_t *>(input[c] + offset);
        pointOutputAt(written);
        written += uint32_t(check(swr_convert(context, out.data(), int(capacity - written), in.data(), int(count))));
    }
    if (endOfStream) {
        while (written < capacity) {
            pointOutputAt(written);
            const int produced = check(swr_convert(context, out.data(), int(capacity - written), nullptr, 0));
            if (produced == 0) break;
            written += uint32_t(produced);
        }
        // Whatever does not fit the output is dropped, and the next call starts a new stream.
        swr_close(context);
        check(swr_init(context));
    }
    return written;
}

} // namespace platform::media
