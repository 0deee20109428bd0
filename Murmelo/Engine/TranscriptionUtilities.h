#pragma once

#include "Murmelo/Decoding/TranscriptionResult.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

/// Combining, comparing and moving recognized results.
struct TranscriptionUtilities {
    /// One result from several; null entries stand for inputs that gave no result. With confirmed
    /// words, the text is their words joined without separator; otherwise the entries' texts
    /// joined with one blank (a null entry adds an empty text). Segments keep their fields and are
    /// numbered 0, 1, 2, ... across all results so every id stays unique. The language is the
    /// first result's ("en" without results); timings are merged per field.
    static std::shared_ptr<TranscriptionResult>
    mergeTranscriptionResults(const std::vector<std::shared_ptr<TranscriptionResult>> &results,
                              const std::optional<std::vector<WordTiming>> &confirmedWords = std::nullopt);

    /// Sums durations and counters, keeps the earliest start and first token, the longest load
    /// times, and a full pipeline no longer than the span from the earliest start to the latest end.
    static TranscriptionTimings mergeTimings(const std::vector<TranscriptionTimings> &timings);

    /// The words of `second` while both lists agree word by word (after `normalized`).
    static std::vector<WordTiming> findLongestCommonPrefix(const std::vector<WordTiming> &first,
                                                           const std::vector<WordTiming> &second);
    /// `second` after that common prefix.
    static std::vector<WordTiming> findLongestDifferentSuffix(const std::vector<WordTiming> &first,
                                                              const std::vector<WordTiming> &second);

    /// Moves the segment and its words later by `seekTime` seconds (seek by whole samples).
    static TranscriptionSegment updateSegmentTimings(TranscriptionSegment segment, float seekTime);
    /// Moves the segment and its words later by `seekOffsetIndex` samples at 16 kHz.
    static TranscriptionSegment updateSegmentTimings(TranscriptionSegment segment, int64_t seekOffsetIndex);

    /// Whether one of `segments` starts exactly where `segment` starts.
    static bool containsSegmentStartingWith(const std::vector<TranscriptionSegment> &segments,
                                            const TranscriptionSegment &segment);

    /// "[1.00 --> 2.50] text" per segment, or the text alone without timestamps.
    static std::vector<std::string> formatSegments(const std::vector<TranscriptionSegment> &segments,
                                                   bool withTimestamps);
};

} // namespace murmelo
