#pragma once

#include "Murmelo/Decoding/DecodingResult.h"
#include "Murmelo/Decoding/TranscriptionSegment.h"
#include "Murmelo/Decoding/TranscriptionTimings.h"
#include "Murmelo/Decoding/WhisperTokenizer.h"
#include "Murmelo/Options/DecodingOptions.h"

#include "platform/ml/MLMultiArray.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo {

/// Cuts a decoded window into timed segments, tells where the next window starts, and gives the
/// segments word timings.
class SegmentSeeking {
public:
    virtual ~SegmentSeeking() = default;

    /// The next window's seek (samples) and the window's segments; no segments for a window
    /// skipped as silent. Never fails.
    virtual std::pair<int64_t, std::optional<std::vector<TranscriptionSegment>>>
    segmentWindow(const DecodingResult &decodingResult, const DecodingOptions &options, int64_t allSegmentsCount,
                  int64_t seek, int64_t segmentSize, int64_t sampleRate, int64_t timeToken, int64_t specialToken,
                  const WhisperTokenizer &tokenizer) const = 0;

    /// The segments with their words and bounds adjusted to the words, from the alignment weights
    /// of the window (rows: the window's tokens in order; last dimension: audio frames of 0.02 s).
    /// Throws WhisperError (segmentingFailed) for weights of an unusable shape.
    virtual std::optional<std::vector<TranscriptionSegment>>
    addWordTimings(std::vector<TranscriptionSegment> segments, const platform::ml::MLMultiArray &alignmentWeights,
                   const WhisperTokenizer &tokenizer, int64_t seek, int64_t segmentSize,
                   std::string_view prependPunctuations, std::string_view appendPunctuations,
                   float lastSpeechTimestamp, const DecodingOptions &options,
                   const TranscriptionTimings &timings) const = 0;
};

} // namespace murmelo
