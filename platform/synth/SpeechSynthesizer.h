#pragma once

#include "platform/media/AudioBuffer.h"
#include "platform/synth/SpeechUtterance.h"

#include <functional>

namespace platform::synth {

/// Speaks one utterance at a time into audio buffers.
///
/// `write` returns at once; the handler then receives the utterance's audio as mono 32-bit float
/// buffers on the synthesizer's own thread, in order, and finally one buffer with zero frames that
/// marks the end. `stopSpeaking` ends the current utterance early: no buffer follows it (not even
/// the end marker), and it returns only when the handler is no longer running, so the caller may
/// release what the handler touches.
class SpeechSynthesizer {
public:
    using BufferHandler = std::function<void(const media::AudioBuffer &buffer)>;

    virtual ~SpeechSynthesizer() = default;

    /// Starts speaking `utterance`, replacing (and stopping) an utterance still in progress.
    /// An unknown voice or a failure of the engine ends the utterance with the end marker alone.
    virtual void write(const SpeechUtterance &utterance, BufferHandler handler) = 0;
    virtual void stopSpeaking() = 0;
};

} // namespace platform::synth
