#pragma once

#include "Murmelo/Decoding/TranscriptionSegment.h"
#include "VentrixCore/Core/UUID.h"
#include "diarization/Results/SpeakerInfo.h"
#include "diarization/Results/SpeakerWordTiming.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel {

/// One speaker turn, optionally tied to the recognized text segment and words it covers.
class SpeakerSegment {
public:
    /// A turn from times (seconds).
    SpeakerSegment(SpeakerInfo speaker, float startTime, float endTime, float frameRate,
                   std::optional<murmelo::TranscriptionSegment> transcription = std::nullopt,
                   std::vector<SpeakerWordTiming> speakerWords = {});

    /// A turn from frames [startFrame, endFrame) of an activity matrix; the frames are kept.
    static SpeakerSegment fromFrames(SpeakerInfo speaker, int64_t startFrame, int64_t endFrame, float frameRate,
                                     std::optional<murmelo::TranscriptionSegment> transcription = std::nullopt,
                                     std::vector<SpeakerWordTiming> speakerWords = {});

    /// The turn of a recognized text segment: the first word's speaker when it is one id (else no
    /// match), spanning the words' extent (0 to 0 without words).
    static SpeakerSegment fromTranscription(murmelo::TranscriptionSegment transcription,
                                            std::vector<SpeakerWordTiming> speakerWords, float frameRate);

    const ventrix::UUID &id() const { return id_; }
    const SpeakerInfo &speaker() const { return speaker_; }
    float startTime() const { return startTime_; }
    float endTime() const { return endTime_; }
    float frameRate() const { return frameRate_; }
    std::optional<int64_t> originalStartFrame() const { return originalStartFrame_; }
    std::optional<int64_t> originalEndFrame() const { return originalEndFrame_; }
    const std::optional<murmelo::TranscriptionSegment> &transcription() const { return transcription_; }
    const std::vector<SpeakerWordTiming> &speakerWords() const { return speakerWords_; }

    /// The original frame when known, else the time converted to frames (truncated).
    int64_t startFrame() const;
    int64_t endFrame() const;
    /// The words' texts joined as they are (they carry their own leading blanks).
    std::string text() const;
    /// "Speaker 1 [3.20-5.75s]: Hello there."
    std::string description() const;
    /// "Segment <id> -- <description>".
    std::string debugDescription() const;

private:
    ventrix::UUID id_ = ventrix::UUID::random();
    SpeakerInfo speaker_;
    float startTime_ = 0;
    float endTime_ = 0;
    float frameRate_ = 0;
    std::optional<int64_t> originalStartFrame_;
    std::optional<int64_t> originalEndFrame_;
    std::optional<murmelo::TranscriptionSegment> transcription_;
    std::vector<SpeakerWordTiming> speakerWords_;
};

/// Seconds to a frame number: truncated toward zero, limited to the range of int64 (NaN gives 0),
/// so that times from outside never overflow the conversion.
int64_t framesOf(float seconds, float frameRate);

} // namespace voxtrel
