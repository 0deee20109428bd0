#pragma once

#include "Murmelo/Decoding/SegmentSeeking.h"

#include <span>

namespace murmelo {

/// The engine's segment seeker.
class SegmentSeeker : public SegmentSeeking {
public:
    struct WarpPath {
        std::vector<int64_t> textIndices;
        std::vector<int64_t> timeIndices;
    };
    struct DurationLimits {
        float median = 0;
        float maximum = 0;
    };

    std::pair<int64_t, std::optional<std::vector<TranscriptionSegment>>>
    segmentWindow(const DecodingResult &decodingResult, const DecodingOptions &options, int64_t allSegmentsCount,
                  int64_t seek, int64_t segmentSize, int64_t sampleRate, int64_t timeToken, int64_t specialToken,
                  const WhisperTokenizer &tokenizer) const override;

    std::optional<std::vector<TranscriptionSegment>>
    addWordTimings(std::vector<TranscriptionSegment> segments, const platform::ml::MLMultiArray &alignmentWeights,
                   const WhisperTokenizer &tokenizer, int64_t seek, int64_t segmentSize,
                   std::string_view prependPunctuations, std::string_view appendPunctuations,
                   float lastSpeechTimestamp, const DecodingOptions &options,
                   const TranscriptionTimings &timings) const override;

    /// Cheapest path through a rank-2 half-precision matrix of N tokens × M frames (large weights
    /// make cheap steps). Throws WhisperError (segmentingFailed) for another rank.
    static WarpPath dynamicTimeWarping(const platform::ml::MLMultiArray &matrix);
    /// The same over packed rows of halves.
    static WarpPath dynamicTimeWarping(std::span<const uint16_t> halves, int64_t rows, int64_t columns);
    /// Walks the trace from its last cell back to the first; trace[i][j] is 0 (diagonal), 1 (up) or 2 (left).
    static WarpPath backtraceWarpPath(const std::vector<std::vector<int>> &trace);

    /// Words of the window tokens with their start, end and probability (window-relative seconds).
    static std::vector<WordTiming> alignWords(std::span<const int64_t> wordTokenIds, const WarpPath &path,
                                              std::span<const float> tokenLogProbs, const WhisperTokenizer &tokenizer);
    static DurationLimits wordDurationLimits(const std::vector<WordTiming> &alignment);
    static std::vector<WordTiming> clampWordsAtSentenceEnds(std::vector<WordTiming> alignment, float maximumDuration);
    static std::vector<WordTiming> mergePunctuationWords(const std::vector<WordTiming> &alignment,
                                                         std::string_view prependPunctuations,
                                                         std::string_view appendPunctuations);
    static std::vector<TranscriptionSegment> attachWordsToSegments(std::vector<TranscriptionSegment> segments,
                                                                   const std::vector<WordTiming> &alignment,
                                                                   int64_t seek, const WhisperTokenizer &tokenizer,
                                                                   float lastSpeechTimestamp, float medianDuration,
                                                                   float maximumDuration);
};

} // namespace murmelo
