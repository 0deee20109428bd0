/*
 * Joins the segment texts with one space between neighbours; no segments gives an empty string.
 */
#include "platform/speech/SpeechTranscription.h"

namespace platform::speech {

std::string SpeechTranscription::formattedString() const {
    std::string text;
    for (const auto &segment : segments) {
        if (!text.empty()) text += ' ';
        text += segment.substring;
    }
    return text;
}

} // namespace platform::speech
