#pragma once

#include <string>
#include <vector>

namespace platform::speech {

/// One recognized word: its text, where it starts (seconds from the start of the audio), how long
/// it lasts and how sure the recognizer is of it (0 to 1).
struct SpeechTranscriptionSegment {
    std::string substring;
    double timestamp = 0;
    double duration = 0;
    float confidence = 0;

    bool operator==(const SpeechTranscriptionSegment &) const = default;
};

/// The recognizer's best reading of the audio so far: its words in time order.
struct SpeechTranscription {
    std::vector<SpeechTranscriptionSegment> segments;

    /// The words joined with single spaces.
    std::string formattedString() const;
    bool operator==(const SpeechTranscription &) const = default;
};

/// One report of a recognition task. Every result is cumulative: it holds every word recognized
/// since the task started, so a later result replaces an earlier one.
struct SpeechRecognitionResult {
    SpeechTranscription bestTranscription;
    bool isFinal = false;
};

} // namespace platform::speech
