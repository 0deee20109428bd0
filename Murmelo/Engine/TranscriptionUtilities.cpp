/*
 * Merges several transcription results, compares word lists and shifts segment times.
 * mergeTranscriptionResults renumbers segments and folds their timings through mergeTimings.
 * mergeTimings combines each field with the minimum, maximum or sum helpers below. The word-list
 * comparisons share the normalized text form, and the two updateSegmentTimings overloads move a
 * segment by seconds or by samples at 16 kHz.
 */
#include "Murmelo/Engine/TranscriptionUtilities.h"

#include "Murmelo/Engine/TextNormalization.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmelo {

namespace {

constexpr double samplesPerSecond = 16000;

// The smallest value of one field over all timings, read through a pointer to member; 0 when there
// are no timings.
double minimum(const std::vector<TranscriptionTimings> &all, double TranscriptionTimings::*field) {
    if (all.empty()) return 0;
    double best = all.front().*field;
    for (const auto &t : all)
        if (t.*field < best) best = t.*field;
    return best;
}

double maximum(const std::vector<TranscriptionTimings> &all, double TranscriptionTimings::*field) {
    if (all.empty()) return 0;
    double best = all.front().*field;
    for (const auto &t : all)
        if (best < t.*field) best = t.*field;
    return best;
}

double sum(const std::vector<TranscriptionTimings> &all, double TranscriptionTimings::*field) {
    double total = 0;
    for (const auto &t : all) total += t.*field;
    return total;
}

} // namespace

TranscriptionTimings TranscriptionUtilities::mergeTimings(const std::vector<TranscriptionTimings> &all) {
    using T = TranscriptionTimings;
    TranscriptionTimings merged;
    merged.pipelineStart = minimum(all, &T::pipelineStart);
    merged.firstTokenTime = minimum(all, &T::firstTokenTime);
    // Load times keep the longest value, so loads of 1, 4 and 2 s merge to 4 s rather than 7 s.
    for (auto field : {&T::modelLoading, &T::prewarmLoadTime, &T::encoderLoadTime, &T::decoderLoadTime,
                       &T::tokenizerLoadTime})
        merged.*field = maximum(all, field);
    // Specialization times are not merged and always read 0.
    merged.encoderSpecializationTime = 0;
    merged.decoderSpecializationTime = 0;
    // Durations and run counters add up: two results with 3 and 5 decoding loops merge to 8.
    for (auto field : {&T::inputAudioSeconds, &T::audioLoading, &T::audioProcessing, &T::logmels, &T::encoding,
                       &T::decodingInit, &T::decodingLoop, &T::decodingPredictions, &T::decodingFiltering,
                       &T::decodingSampling, &T::decodingFallback, &T::decodingWindowing, &T::decodingKvCaching,
                       &T::decodingWordTimestamps, &T::decodingNonPrediction, &T::totalAudioProcessingRuns,
                       &T::totalLogmelRuns, &T::totalEncodingRuns, &T::totalDecodingLoops, &T::totalKVUpdateRuns,
                       &T::totalTimestampAlignmentRuns, &T::totalDecodingFallbacks, &T::totalDecodingWindows})
        merged.*field = sum(all, field);
    // Runs may overlap in time: the merged wall clock is never longer than first start to last end.
    double latestEnd = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const double end = all[i].pipelineStart + all[i].fullPipeline;
        // i == 0 seeds the latest end from the first run, so runs whose ends are negative are
        // handled too.
        if (i == 0 || latestEnd < end) latestEnd = end;
    }
    const double total = sum(all, &T::fullPipeline);
    // Example: runs starting at 0 s and 5 s, each 10 s long, sum to 20 s but span 15 s, giving 15.
    // Runs at 0 s for 10 s and at 20 s for 5 s span 25 s but sum to 15 s, also giving 15.
    merged.fullPipeline = all.empty() ? 0 : std::min(total, latestEnd - merged.pipelineStart);
    return merged;
}

std::shared_ptr<TranscriptionResult>
TranscriptionUtilities::mergeTranscriptionResults(const std::vector<std::shared_ptr<TranscriptionResult>> &results,
                                                  const std::optional<std::vector<WordTiming>> &confirmedWords) {
    std::string text;
    if (confirmedWords) {
        for (const auto &word : *confirmedWords) text += word.word;
    } else {
        for (size_t i = 0; i < results.size(); ++i) {
            if (i > 0) text += ' ';
            // A null entry adds no text but still gets its separator, so {A, null, B} gives "A  B"
            // with two blanks.
            if (results[i]) text += results[i]->text();
        }
    }
    std::vector<TranscriptionSegment> segments;
    std::vector<TranscriptionTimings> timings;
    std::optional<std::string> language;
    for (const auto &result : results) {
        if (!result) continue;
        // Segments are copied by value, so renumbering leaves the input results untouched.
        for (auto segment : result->segments()) {
            segment.id = static_cast<int64_t>(segments.size());
            segments.push_back(std::move(segment));
        }
        // The first non-null result sets the language; later results cannot change it.
        if (!language) language = result->language();
        // Only non-null results contribute timings, so null entries do not count toward
        // mergeTimings.
        timings.push_back(result->timings());
    }
    return std::make_shared<TranscriptionResult>(std::move(text), std::move(segments), language.value_or("en"),
                                                 mergeTimings(timings), std::nullopt);
}

std::vector<WordTiming> TranscriptionUtilities::findLongestCommonPrefix(const std::vector<WordTiming> &first,
                                                                        const std::vector<WordTiming> &second) {
    std::vector<WordTiming> prefix;
    for (size_t i = 0; i < std::min(first.size(), second.size()); ++i) {
        if (normalized(first[i].word) != normalized(second[i].word)) break;
        // Taking the words from second keeps second's timings and spelling for the matched words.
        prefix.push_back(second[i]);
    }
    return prefix;
}

std::vector<WordTiming> TranscriptionUtilities::findLongestDifferentSuffix(const std::vector<WordTiming> &first,
                                                                           const std::vector<WordTiming> &second) {
    const auto prefixLength = findLongestCommonPrefix(first, second).size();
    // Example: first "a b c" and second "A b d e" share the prefix "A b", so the suffix is "d e".
    return {second.begin() + static_cast<std::ptrdiff_t>(prefixLength), second.end()};
}

TranscriptionSegment TranscriptionUtilities::updateSegmentTimings(TranscriptionSegment segment, float seekTime) {
    // A shift whose sample count has no 64-bit value moves the seek by the nearest representable
    // amount (none for NaN) instead of overflowing.
    const double samples = std::trunc(static_cast<double>(seekTime * static_cast<float>(samplesPerSecond)));
    int64_t offset = 0;
    // 9.2e18 lies just below the int64 limit of about 9.22e18, so every value that reaches the
    // cast converts with a defined result.
    if (samples >= 9.2e18) offset = std::numeric_limits<int64_t>::max();
    else if (samples <= -9.2e18) offset = std::numeric_limits<int64_t>::min();
    else if (std::isfinite(samples)) offset = static_cast<int64_t>(samples);
    segment.seek += offset;
    segment.start += seekTime;
    segment.end += seekTime;
    if (segment.words)
        for (auto &word : *segment.words) {
            word.start += seekTime;
            word.end += seekTime;
        }
    return segment;
}

TranscriptionSegment TranscriptionUtilities::updateSegmentTimings(TranscriptionSegment segment, int64_t seekOffsetIndex) {
    // Example: 24000 samples move the times by 1.5 s. The seek moves by exactly the given sample
    // count, while the times move by the float quotient.
    const float seconds = static_cast<float>(seekOffsetIndex) / static_cast<float>(samplesPerSecond);
    segment.seek += seekOffsetIndex;
    segment.start += seconds;
    segment.end += seconds;
    if (segment.words)
        for (auto &word : *segment.words) {
            word.start += seconds;
            word.end += seconds;
        }
    return segment;
}

bool TranscriptionUtilities::containsSegmentStartingWith(const std::vector<TranscriptionSegment> &segments,
                                                         const TranscriptionSegment &segment) {
    // Starts are compared for exact float equality, so times that differ only by rounding do not
    // match.
    return std::any_of(segments.begin(), segments.end(),
                       [&](const TranscriptionSegment &candidate) { return candidate.start == segment.start; });
}

std::vector<std::string> TranscriptionUtilities::formatSegments(const std::vector<TranscriptionSegment> &segments,
                                                                bool withTimestamps) {
    std::vector<std::string> lines;
    lines.reserve(segments.size());
    for (const auto &segment : segments) {
        if (withTimestamps)
            lines.push_back(fmt::format("[{:.2f} --> {:.2f}] {}", static_cast<double>(segment.start),
                                        static_cast<double>(segment.end), segment.text));
        else
            lines.push_back(segment.text);
    }
    return lines;
}

} // namespace murmelo
