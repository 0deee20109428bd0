#pragma once

#include <string>

namespace murmelo {

/// The coarse state of a transcription, shown to the user.
enum class TranscriptionState { convertingAudio, transcribing, finished };

/// "Converting Audio", "Transcribing" or "Finished".
inline std::string toString(TranscriptionState state) {
    switch (state) {
    case TranscriptionState::convertingAudio: return "Converting Audio";
    case TranscriptionState::transcribing: return "Transcribing";
    case TranscriptionState::finished: return "Finished";
    }
    return {};
}

} // namespace murmelo
