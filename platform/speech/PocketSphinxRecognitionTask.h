#pragma once

#include "platform/speech/PocketSphinxDecoder.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "platform/speech/SpeechRecognitionTask.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::media {
class AudioFile;
}

namespace platform::speech {

/// A recognition task over one PocketSphinx decoder, running on a thread of its own. File
/// requests are decoded with the media layer (any container, video audio included) and converted
/// to 16 kHz mono as they are read; buffer requests are taken from their queue as they arrive.
class PocketSphinxRecognitionTask final : public SpeechRecognitionTask,
                                          public std::enable_shared_from_this<PocketSphinxRecognitionTask> {
public:
    PocketSphinxRecognitionTask(PocketSphinxModel model, std::shared_ptr<SpeechRecognitionRequest> request,
                                SpeechRecognitionResultHandler handler);
    ~PocketSphinxRecognitionTask() override;

    /// Starts the task's thread, which owns the task until the end has been delivered; separate
    /// from construction so the thread never sees a half-made task.
    void start();

    void finish() override;
    void cancel() override;
    State state() const override { return state_.load(); }
    bool isCancelled() const override { return cancelled_.load(); }
    void waitUntilCompleted() override;

private:
    void run();
    /// Decodes the file; returns normally when the audio ended or `finish` was asked.
    void recognizeFile(PocketSphinxDecoder &decoder, media::AudioFile &file);
    void recognizeBuffers(PocketSphinxDecoder &decoder, SpeechAudioBufferRecognitionRequest &request);
    void reportPartial(const std::vector<SpeechTranscriptionSegment> &words);
    void complete(const SpeechRecognitionResult *result, const SpeechRecognitionError *error);
    /// Moves to `next` unless the task has completed (or is being cancelled, which nothing
    /// overrides); true when the move is made.
    bool moveTo(State next);
    bool shouldStop() const { return cancelled_.load() || finishing_.load(); }

    PocketSphinxModel model_;
    std::shared_ptr<SpeechRecognitionRequest> request_;
    SpeechRecognitionResultHandler handler_;
    std::atomic<State> state_{State::starting};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finishing_{false};
    std::mutex lock_;
    std::condition_variable completedChanged_;
    bool completed_ = false;
};

} // namespace platform::speech
