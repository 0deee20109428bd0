#pragma once

#include <string>

namespace platform::synth {

/// A text to speak with one voice at one rate. The text is always spoken as plain text: markup
/// and phoneme notation in it are read out, never interpreted.
struct SpeechUtterance {
    /// Speaking rates run from 0 (slowest) to 1 (fastest); the default is a natural pace.
    static constexpr float minimumRate = 0.0f;
    static constexpr float defaultRate = 0.5f;
    static constexpr float maximumRate = 1.0f;

    std::string text;            ///< UTF-8
    std::string voiceIdentifier; ///< a `SpeechVoice::identifier`
    float rate = defaultRate;
};

} // namespace platform::synth
