#pragma once

#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognizer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quillon::tests {

/// A recognizer whose task reports exactly what the test hands it, through the handler the
/// service gave it, as the system recognizer reports from its own thread.
class ScriptedRecognizer : public platform::speech::SpeechRecognizer {
public:
    class Task : public platform::speech::SpeechRecognitionTask {
    public:
        void finish() override {}
        void cancel() override { cancelled = true; }
        State state() const override { return State::running; }
        bool isCancelled() const override { return cancelled; }
        void waitUntilCompleted() override {}
        std::atomic<bool> cancelled{false};
    };
    std::string locale() const override { return "en-US"; }
    bool isAvailable() const override { return true; }
    bool supportsOnDeviceRecognition() const override { return false; }
    std::shared_ptr<platform::speech::SpeechRecognitionTask> recognitionTask(std::shared_ptr<platform::speech::SpeechRecognitionRequest> request,
                                                                             platform::speech::SpeechRecognitionResultHandler handler) override {
        lastRequest = request;
        this->handler = std::move(handler);
        task = std::make_shared<Task>();
        ++tasks;
        started = true;
        return task;
    }
    std::shared_ptr<platform::speech::SpeechRecognitionRequest> lastRequest;
    platform::speech::SpeechRecognitionResultHandler handler;
    std::shared_ptr<Task> task;
    std::atomic<bool> started{false};
    /// Recognition tasks started so far; the handler is the newest one's.
    std::atomic<int> tasks{0};
};

/// A result holding `words` (text, start, duration, confidence).
inline platform::speech::SpeechRecognitionResult recognitionResult(std::vector<platform::speech::SpeechTranscriptionSegment> words,
                                                                   bool isFinal) {
    return {{std::move(words)}, isFinal};
}

} // namespace quillon::tests
