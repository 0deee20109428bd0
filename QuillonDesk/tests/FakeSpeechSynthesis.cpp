#include "FakeSpeechSynthesis.h"

#include <cmath>
#include <numbers>

namespace quillon::tests {

using platform::media::AudioBuffer;
using platform::media::AudioFormat;
using platform::synth::SpeechUtterance;
using platform::synth::SpeechVoice;

class FakeSpeechSynthesizer : public platform::synth::SpeechSynthesizer {
public:
    explicit FakeSpeechSynthesizer(std::shared_ptr<FakeSpeechSynthesisBackend> backend) : backend_(std::move(backend)) {}
    ~FakeSpeechSynthesizer() override { stopSpeaking(); }

    void write(const SpeechUtterance &utterance, BufferHandler handler) override {
        stopSpeaking();
        {
            std::lock_guard lock(backend_->mutex_);
            backend_->utterances_.push_back(utterance);
        }
        // The thread owns what it touches, so the synthesizer may go away while it runs.
        auto state = std::make_shared<State>();
        state_ = state;
        worker_ = std::thread([state, backend = backend_, utterance, handler = std::move(handler)] {
            speak(*state, *backend, utterance, handler);
        });
    }

    void stopSpeaking() override {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->stopped = true;
        }
        state_->changed.notify_all();
        ++backend_->stops_;
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach(); // stopped from its own handler: it ends by itself
        } else {
            worker_.join();
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        bool isStopped() {
            std::lock_guard lock(mutex);
            return stopped;
        }
    };

    static void speak(State &state, FakeSpeechSynthesisBackend &backend, const SpeechUtterance &utterance,
                      const BufferHandler &handler) {
        const bool silent = utterance.text.find("[silent]") != std::string::npos;
        const bool hang = utterance.text.find("[hang]") != std::string::npos;
        // A tone whose pitch follows the text's length, so tests can tell utterances apart.
        const double frequency = 200.0 + 20.0 * double(utterance.text.size() % 40);
        const AudioFormat format{double(FakeSpeechSynthesisBackend::sampleRate), 1};
        for (int piece = 0; piece < (silent ? 0 : 2); ++piece) {
            if (state.isStopped()) return;
            AudioBuffer buffer(format, FakeSpeechSynthesisBackend::bufferFrames);
            buffer.setFrameLength(FakeSpeechSynthesisBackend::bufferFrames);
            for (uint32_t i = 0; i < buffer.frameLength(); ++i) {
                const double t = double(piece * FakeSpeechSynthesisBackend::bufferFrames + i) / format.sampleRate;
                buffer.channel(0)[i] = float(0.5 * std::sin(2 * std::numbers::pi * frequency * t));
            }
            handler(buffer);
            if (hang) {
                backend.hanging_ = true;
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.stopped; });
                backend.hanging_ = false;
                return;
            }
        }
        if (state.isStopped()) return;
        handler(AudioBuffer(format, 1));
    }

    std::shared_ptr<FakeSpeechSynthesisBackend> backend_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

FakeSpeechSynthesisBackend::FakeSpeechSynthesisBackend(std::vector<SpeechVoice> voices) : voices_(std::move(voices)) {}

std::vector<SpeechVoice> FakeSpeechSynthesisBackend::voices() {
    std::lock_guard lock(mutex_);
    return voices_;
}

std::shared_ptr<platform::synth::SpeechSynthesizer> FakeSpeechSynthesisBackend::makeSynthesizer() {
    return std::make_shared<FakeSpeechSynthesizer>(shared_from_this());
}

void FakeSpeechSynthesisBackend::setVoices(std::vector<SpeechVoice> voices) {
    std::lock_guard lock(mutex_);
    voices_ = std::move(voices);
}

std::vector<SpeechUtterance> FakeSpeechSynthesisBackend::utterances() const {
    std::lock_guard lock(mutex_);
    return utterances_;
}

SpeechVoice FakeSpeechSynthesisBackend::voice(const std::string &identifier, const std::string &name,
                                              const std::string &language, SpeechVoice::Quality quality,
                                              SpeechVoice::Gender gender) {
    return SpeechVoice{identifier, name, language, gender, quality};
}

} // namespace quillon::tests
