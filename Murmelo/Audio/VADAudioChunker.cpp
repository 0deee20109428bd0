/*
 * Splits samples into AudioChunks of at most maxChunkLength by walking each seek clip from its
 * start. Unless the rest of the clip fits, the cut lands in the middle of the longest silence the
 * detector finds in the second half of the window. When no detector is supplied, the constructor
 * substitutes an EnergyVAD.
 */
#include "Murmelo/Audio/VADAudioChunker.h"

#include "Murmelo/Audio/EnergyVAD.h"
#include "Murmelo/Audio/SeekClips.h"
#include "Murmelo/Engine/WhisperError.h"
#include "Murmelo/Options/DecodingOptions.h"
#include "VentrixCore/Core/Logging.h"

#include <fmt/format.h>

#include <algorithm>

namespace murmelo {

VADAudioChunker::VADAudioChunker(int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : windowPadding_(windowPadding), vad_(vad ? std::move(vad) : std::make_shared<EnergyVAD>()) {}

std::vector<AudioChunk> VADAudioChunker::makeAudioChunks(std::span<const float> samples, int64_t maxChunkLength,
                                                         const DecodingOptions *options) const {
    const int64_t count = int64_t(samples.size());
    // Audio that fits in one chunk is copied whole at offset 0 without any detection; this
    // includes empty input.
    if (maxChunkLength >= count) return {AudioChunk{0, std::vector<float>(samples.begin(), samples.end())}};
    // A non-positive length could never advance seek.
    if (maxChunkLength <= 0) throw WhisperError::audioProcessingFailed("startIndex is outside the buffer size");

    // Clips are clamped to the samples, so no chunk reaches past them.
    const auto clips = prepareSeekClips(count, options ? options->clipTimestamps : std::vector<float>{});
    const int64_t frameLength = vad_->frameLengthSamples();
    std::vector<AudioChunk> chunks;
    for (const auto &[clipStart, clipEnd] : clips) {
        // Once a cut comes within windowPadding of the clip end, the rest is left unchunked. A
        // clip no longer than the padding yields no chunk.
        const int64_t limit = clipEnd - windowPadding_;
        if (clipStart >= limit) continue;
        int64_t seek = clipStart;
        while (true) {
            if (seek >= count) throw WhisperError::audioProcessingFailed("startIndex is outside the buffer size");
            int64_t cut;
            if (seek + maxChunkLength >= clipEnd) {
                cut = clipEnd;
            } else {
                const int64_t windowEnd = std::min(seek + maxChunkLength, count);
                const int64_t middle = seek + (windowEnd - seek) / 2;
                const auto voiced = vad_->voiceActivity(samples.subspan(size_t(middle), size_t(windowEnd - middle)));
                const auto silence = vad_->longestSilence(voiced);
                // The silence frames are counted from middle. Example with frame length 1600 and
                // silence frames 10 ..< 20: the cut is middle + 15 × 1600 = middle + 24000. With
                // no silence, the cut falls at the window end.
                cut = silence ? middle + (silence->first + (silence->second - silence->first) / 2) * frameLength : windowEnd;
            }
            // This stops the walk if the cut would not move past seek.
            if (cut <= seek) break;
            cut = std::min(cut, count);
            ventrix::Logging::debug(fmt::format("Found chunk from {:.2f} to {:.2f}", double(seek) / 16000.0, double(cut) / 16000.0));
            chunks.push_back(AudioChunk{seek, std::vector<float>(samples.begin() + seek, samples.begin() + cut)});
            if (cut >= limit) break;
            seek = cut;
        }
    }
    return chunks;
}

} // namespace murmelo
