#pragma once

#include "platform/synth/SpeechSynthesisBackend.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::tests {

/// System speech synthesis for tests: installed voices set by the test, and synthesizers that speak
/// every utterance as a short tone on a thread of their own. Markers in the text change what
/// happens: "[silent]" gives the end marker alone, "[hang]" one buffer and then nothing until the
/// synthesizer is stopped.
class FakeSpeechSynthesisBackend : public platform::synth::SpeechSynthesisBackend,
                                   public std::enable_shared_from_this<FakeSpeechSynthesisBackend> {
public:
    static constexpr int sampleRate = 16000;
    /// Frames of each of the two buffers of an utterance (0.1 s each).
    static constexpr uint32_t bufferFrames = 1600;

    explicit FakeSpeechSynthesisBackend(std::vector<platform::synth::SpeechVoice> voices = {});

    std::vector<platform::synth::SpeechVoice> voices() override;
    std::shared_ptr<platform::synth::SpeechSynthesizer> makeSynthesizer() override;

    void setVoices(std::vector<platform::synth::SpeechVoice> voices);
    /// Every utterance written so far, in order.
    std::vector<platform::synth::SpeechUtterance> utterances() const;
    int stops() const { return stops_; }
    /// True while an utterance marked "[hang]" waits to be stopped.
    bool isHanging() const { return hanging_; }

    static platform::synth::SpeechVoice voice(const std::string &identifier, const std::string &name,
                                              const std::string &language,
                                              platform::synth::SpeechVoice::Quality quality = platform::synth::SpeechVoice::Quality::standard,
                                              platform::synth::SpeechVoice::Gender gender = platform::synth::SpeechVoice::Gender::female);

private:
    friend class FakeSpeechSynthesizer;
    mutable std::mutex mutex_;
    std::vector<platform::synth::SpeechVoice> voices_;
    std::vector<platform::synth::SpeechUtterance> utterances_;
    std::atomic<int> stops_{0};
    std::atomic<bool> hanging_{false};
};

} // namespace quillon::tests
