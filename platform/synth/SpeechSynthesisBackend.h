#pragma once

#include "platform/synth/SpeechSynthesizer.h"
#include "platform/synth/SpeechVoice.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::synth {

/// The system's speech synthesis: which voices are installed, and new synthesizers that speak with
/// them. The application holds one backend; tests substitute their own.
class SpeechSynthesisBackend {
public:
    virtual ~SpeechSynthesisBackend() = default;

    /// Every installed voice, in the synthesizer's own order.
    virtual std::vector<SpeechVoice> voices() = 0;
    /// The installed voice with this identifier; nothing when it is not installed.
    virtual std::optional<SpeechVoice> voice(const std::string &identifier);
    virtual std::shared_ptr<SpeechSynthesizer> makeSynthesizer() = 0;

    /// The backend over espeak-ng, shared by the whole process (the engine keeps global state).
    static std::shared_ptr<SpeechSynthesisBackend> system();
};

} // namespace platform::synth
