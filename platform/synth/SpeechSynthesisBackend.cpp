/*
 * Finds an installed voice by scanning voices() and returns the first exact identifier match, or
 * nothing.
 */
#include "platform/synth/SpeechSynthesisBackend.h"


namespace platform::synth {

std::optional<SpeechVoice> SpeechSynthesisBackend::voice(const std::string &identifier) {
    for (auto &candidate : voices()) {
        if (candidate.identifier == identifier) return candidate;
    }
    return std::nullopt;
}

} // namespace platform::synth
