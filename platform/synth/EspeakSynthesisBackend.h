#pragma once

#include "platform/synth/SpeechSynthesisBackend.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::synth {

/// The system voices over espeak-ng. The engine keeps global state, so one engine thread does all
/// of its work: it loads the engine and lists the voices once, then speaks the queued utterances
/// one after another. Synthesizers made here only queue work for it and stop their own.
///
/// Text is always handed to the engine as plain UTF-8: never with the flags that make it read
/// markup or phoneme notation, so what a transcript says is spoken, never obeyed.
class EspeakSynthesisBackend : public SpeechSynthesisBackend, public std::enable_shared_from_this<EspeakSynthesisBackend> {
public:
    EspeakSynthesisBackend();
    ~EspeakSynthesisBackend() override;

    std::vector<SpeechVoice> voices() override;
    std::shared_ptr<SpeechSynthesizer> makeSynthesizer() override;

    /// The engine's words per minute for a rate of 0…1 (0.5, the default rate, is the engine's own
    /// default of 175).
    static int wordsPerMinute(float rate);

    /// One utterance waiting for or being spoken on the engine thread.
    struct Job {
        SpeechUtterance utterance;
        SpeechSynthesizer::BufferHandler handler;
        /// Held while the handler runs; `stopped` is set under it, so no buffer follows a stop.
        std::recursive_mutex deliveryMutex;
        bool stopped = false;
        bool finished = false;
        std::condition_variable_any finishedChanged;
    };
    void enqueue(std::shared_ptr<Job> job);
    bool isEngineThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void runEngine();
    void speak(Job &job);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool ready_ = false;
    bool quit_ = false;
    int sampleRate_ = 0;
    std::vector<SpeechVoice> voices_;
    std::thread thread_;
};

} // namespace platform::synth
