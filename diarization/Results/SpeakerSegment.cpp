/*
 * Holds one speaker turn in seconds and derives frame numbers on demand. `fromFrames` keeps the
 * exact frames it was given, while other turns convert their times with `framesOf`.
 * `fromTranscription` takes its speaker and span from the words. `text()` and `description()`
 * render the words.
 */
#include "diarization/Results/SpeakerSegment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxtrel {

int64_t framesOf(float seconds, float frameRate) {
    // Example: 1.5 s at 100 frames per second gives 150.
    const float product = seconds * frameRate;
    // NaN arises from NaN input or from 0 times infinity.
    if (std::isnan(product)) return 0;
    // 2^63 is exactly representable as a float; anything at or beyond it is clamped.
    constexpr float limit = 9.2233720368547758e18f;
    // Converting a float at or beyond 2^63 to int64 is undefined, so those values are clamped
    // before the cast. -2^63 itself is int64's minimum and is also caught here.
    if (product >= limit) return std::numeric_limits<int64_t>::max();
    if (product <= -limit) return std::numeric_limits<int64_t>::min();
    // Truncates toward zero: 2.99 gives 2, and -0.5 gives 0.
    return static_cast<int64_t>(product);
}

SpeakerSegment::SpeakerSegment(SpeakerInfo speaker, float startTime, float endTime, float frameRate,
                               std::optional<murmelo::TranscriptionSegment> transcription,
                               std::vector<SpeakerWordTiming> speakerWords)
    : speaker_(std::move(speaker)), startTime_(startTime), endTime_(endTime), frameRate_(frameRate),
      transcription_(std::move(transcription)), speakerWords_(std::move(speakerWords)) {}

SpeakerSegment SpeakerSegment::fromFrames(SpeakerInfo speaker, int64_t startFrame, int64_t endFrame, float frameRate,
                                          std::optional<murmelo::TranscriptionSegment> transcription,
                                          std::vector<SpeakerWordTiming> speakerWords) {
    SpeakerSegment segment(std::move(speaker), static_cast<float>(startFrame) / frameRate,
                           static_cast<float>(endFrame) / frameRate, frameRate, std::move(transcription),
                           std::move(speakerWords));
    // Stored so `startFrame()` and `endFrame()` return the given frames instead of multiplying the
    // divided float seconds back, where truncation could land one frame low.
    segment.originalStartFrame_ = startFrame;
    segment.originalEndFrame_ = endFrame;
    return segment;
}

SpeakerSegment SpeakerSegment::fromTranscription(murmelo::TranscriptionSegment transcription,
                                                 std::vector<SpeakerWordTiming> speakerWords, float frameRate) {
    SpeakerInfo speaker = SpeakerInfo::noMatch();
    float start = 0, end = 0;
    if (!speakerWords.empty()) {
        // Only the first word decides the speaker. If it has several speakers or none, the turn is
        // no match even when later words have one id.
        if (auto id = speakerWords.front().speaker.speakerId()) speaker = SpeakerInfo::speaker(*id);
        start = speakerWords.front().wordTiming.start;
        end = speakerWords.front().wordTiming.end;
        // Min and max over all words, seeded from the first, give the full extent even when words
        // are out of order.
        for (const auto &w : speakerWords) {
            start = std::min(start, w.wordTiming.start);
            end = std::max(end, w.wordTiming.end);
        }
    }
    return SpeakerSegment(std::move(speaker), start, end, frameRate, std::move(transcription),
                          std::move(speakerWords));
}

int64_t SpeakerSegment::startFrame() const {
    return originalStartFrame_ ? *originalStartFrame_ : framesOf(startTime_, frameRate_);
}

int64_t SpeakerSegment::endFrame() const {
    return originalEndFrame_ ? *originalEndFrame_ : framesOf(endTime_, frameRate_);
}

std::string SpeakerSegment::text() const {
    std::string joined;
    // Concatenated with no separator.
    for (const auto &w : speakerWords_) joined += w.wordTiming.word;
    return joined;
}

std::string SpeakerSegment::description() const {
    float start = startTime_, end = endTime_;
    if (!speakerWords_.empty()) {
        // Unlike `fromTranscription`, this takes the first word's start and the last word's end as
        // they are stored.
        start = speakerWords_.front().wordTiming.start;
        end = speakerWords_.back().wordTiming.end;
    }
    std::string words = text();
    const auto first = words.find_first_not_of(" \t");
    const auto last = words.find_last_not_of(" \t");
    // Only blanks and tabs are trimmed, and an all-blank text becomes empty.
    words = first == std::string::npos ? std::string() : words.substr(first, last - first + 1);
    return speaker_.description() + " [" + fmt::format("{:.2f}", start) + "-" + fmt::format("{:.2f}", end) +
           "s]: " + words;
}

std::string SpeakerSegment::debugDescription() const { return "Segment " + id_.uuidString() + " -- " + description(); }

} // namespace voxtrel
