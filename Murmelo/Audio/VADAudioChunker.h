#pragma once

#include "Murmelo/Audio/AudioChunking.h"
#include "Murmelo/Audio/VoiceActivityDetector.h"

#include <memory>

namespace murmelo {

/// Cuts long audio where the speaker pauses: each cut falls in the middle of the longest silence
/// in the second half of the window that ends at the maximum chunk length, so that chunks can be
/// transcribed side by side without splitting words.
class VADAudioChunker : public AudioChunking {
public:
    /// `windowPadding`: what remains of a clip after the last cut is not chunked when it is shorter.
    /// Without a detector a default EnergyVAD is used.
    explicit VADAudioChunker(int64_t windowPadding = 16000, std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    int64_t windowPadding() const { return windowPadding_; }
    const VoiceActivityDetector &vad() const { return *vad_; }

    std::vector<AudioChunk> makeAudioChunks(std::span<const float> samples, int64_t maxChunkLength,
                                            const DecodingOptions *options = nullptr) const override;

private:
    int64_t windowPadding_;
    std::shared_ptr<const VoiceActivityDetector> vad_;
};

} // namespace murmelo
