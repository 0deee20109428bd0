#pragma once

#include "Murmelo/Decoding/TranscriptionResult.h"
#include "diarization/Results/DiarizationResult.h"
#include "diarization/Results/SpeakerInfoStrategy.h"
#include "diarization/Results/WordWithSpeaker.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voxtrel {

/// One line of the Rich Transcription Time Marked format: who spoke when (and, for word groups,
/// what was said).
struct RTTMLine {
    /// `speakerId` -1 is named "UNKNOWN", n >= 0 the letter 'A' + n mod 26. White space and control
    /// characters in `fileId` become '_', because columns are separated by blanks and one line is
    /// one record: a file name must not add columns or lines.
    RTTMLine(const std::string &fileId, int64_t speakerId, float startTime, float duration, std::string orthography);

    std::string fileId;
    float startTime;
    float duration;
    std::string orthography;
    std::string speakerName;

    /// "SPEAKER <file> 1 <start> <duration> <orthography> <NA> <name> <NA> <NA>", times with three decimals.
    std::string description() const;

    /// Consecutive words of one speaker become one line; words without a speaker are left out.
    static std::vector<RTTMLine> linesFromWords(const std::vector<WordWithSpeaker> &words, const std::string &fileId);
};

/// The RTTM lines of a diarization: one per speaker turn, or, with recognized text, one per run of
/// words of one speaker.
std::vector<RTTMLine>
generateRTTMLines(const DiarizationResult &result, const SpeakerInfoStrategy &strategy,
                  const std::optional<std::vector<std::shared_ptr<murmelo::TranscriptionResult>>> &transcription,
                  const std::string &fileName);

} // namespace voxtrel
