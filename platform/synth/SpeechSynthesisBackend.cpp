#include "platform/synth/SpeechSynthesisBackend.h"

#include <stdexcept>

namespace platform::synth {

std::optional<SpeechVoice> SpeechSynthesisBackend::voice(const std::string &identifier) {
    for (auto &candidate : voices()) {
        if (candidate.identifier == identifier) return candidate;
    }
    return std::nullopt;
}

std::shared_ptr<SpeechSynthesisBackend> SpeechSynthesisBackend::system() {
    throw std::logic_error("system speech synthesis is not built yet");
}

} // namespace platform::synth
