#pragma once

#include <string>

namespace platform::synth {

/// One installed voice of the system's speech synthesizer.
struct SpeechVoice {
    enum class Gender { unspecified, male, female };
    /// Quality levels as the application numbers them: higher is better.
    enum class Quality { standard = 1, enhanced = 2, premium = 3 };

    std::string identifier; ///< the key that finds the voice again (the synthesizer's voice file name)
    std::string name;       ///< the voice's name as the synthesizer gives it
    std::string language;   ///< its first language as a BCP 47 tag, such as "sv" or "en-gb"
    Gender gender = Gender::unspecified;
    Quality quality = Quality::standard;

    bool operator==(const SpeechVoice &) const = default;
};

} // namespace platform::synth
