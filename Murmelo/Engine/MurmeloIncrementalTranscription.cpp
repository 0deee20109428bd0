// A file transcribed chunk by chunk while the incremental loader is still reading it.
#include "Murmelo/Engine/Murmelo.h"

#include "Murmelo/Audio/IncrementalAudioStream.h"
#include "Murmelo/Engine/TranscriptionUtilities.h"
#include "Murmelo/Engine/WhisperError.h"

#include <algorithm>

namespace murmelo {

namespace {

/// Calls a chunk's completion signal exactly once, on every way out of the chunk's turn: the
/// loader waits for it before reading further, so a missed signal would stall the file.
class CompletionSignalGuard {
public:
    explicit CompletionSignalGuard(std::function<void()> signal) : signal_(std::move(signal)) {}
    ~CompletionSignalGuard() { fire(); }
    CompletionSignalGuard(const CompletionSignalGuard &) = delete;
    CompletionSignalGuard &operator=(const CompletionSignalGuard &) = delete;

    void fire() {
        auto signal = std::move(signal_);
        signal_ = nullptr;
        if (signal) signal();
    }

private:
    std::function<void()> signal_;
};

} // namespace

Murmelo::Results Murmelo::transcribeIncrementally(IncrementalAudioStream &stream, const std::optional<DecodingOptions> &decodeOptions,
                                                  const DecodingProgressCallback &callback, bool reportStates, std::stop_token stop) {
    if (decodeOptions && !decodeOptions->clipTimestamps.empty()) {
        throw WhisperError::transcriptionFailed("clipTimestamps is not supported with AudioLoadingMode.incremental. Use .fullFile, or "
                                                "transcribe the desired range as a separate call.");
    }

    // Held for the call: a callback may let the engine go while the call still needs it.
    const auto engine = heldForCall();
    Results gathered;
    if (reportStates) reportTranscriptionState(TranscriptionState::transcribing);
    try {
        while (auto chunk = stream.next(stop)) {
            CompletionSignalGuard completion(std::move(chunk->completionSignal));
            const int64_t offset = chunk->audioChunk.seekOffsetIndex;
            Results chunkResults;
            try {
                // No segment callback: the chunk transcription reports through the engine's own,
                // already moved to positions in the whole file.
                chunkResults = transcribe(chunk->audioChunk.audioSamples, offset, decodeOptions, callback, nullptr, stop);
            } catch (...) {
                // Nothing more is read once one chunk has failed. The loader stops before this
                // chunk's slot is given back, so that it cannot queue one more chunk with it.
                stream.cancel();
                completion.fire();
                throw;
            }
            std::vector<float>().swap(chunk->audioChunk.audioSamples);

            const float seconds = static_cast<float>(offset) / 16000.0f;
            for (const auto &result : chunkResults) {
                result->modifySegments([offset](std::vector<TranscriptionSegment> &segments) {
                    for (auto &segment : segments) segment = TranscriptionUtilities::updateSegmentTimings(std::move(segment), offset);
                });
                result->modifySeekTime([seconds](std::optional<float> &seekTime) { seekTime = seekTime.value_or(0.0f) + seconds; });
            }
            gathered.insert(gathered.end(), chunkResults.begin(), chunkResults.end());
            completion.fire();
        }
    } catch (...) {
        gathered.clear();
        if (reportStates) reportTranscriptionState(TranscriptionState::finished);
        throw;
    }

    // Stable, so results that start at the same time keep the order they were gathered in.
    std::stable_sort(gathered.begin(), gathered.end(), [](const auto &a, const auto &b) {
        return a->seekTime().value_or(0.0f) < b->seekTime().value_or(0.0f);
    });
    if (reportStates) reportTranscriptionState(TranscriptionState::finished);
    return gathered;
}

} // namespace murmelo
