#pragma once

#include "platform/media/AudioBuffer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

namespace platform::speech {

/// What kind of speech the caller expects; the recognizer may tune itself by it.
enum class SpeechRecognitionTaskHint { unspecified, dictation, search, confirmation };

/// The options every recognition request carries. The recognizer of this system always runs on
/// this computer, so `requiresOnDeviceRecognition` is kept only for callers that set it: audio never
/// leaves the machine either way.
class SpeechRecognitionRequest {
public:
    virtual ~SpeechRecognitionRequest() = default;

    bool shouldReportPartialResults = true;
    SpeechRecognitionTaskHint taskHint = SpeechRecognitionTaskHint::unspecified;
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;
};

/// A request to recognize the (first) audio track of a file: any audio or video container the media
/// layer reads.
class SpeechURLRecognitionRequest : public SpeechRecognitionRequest {
public:
    explicit SpeechURLRecognitionRequest(std::filesystem::path url) : url_(std::move(url)) {}
    const std::filesystem::path &url() const { return url_; }

private:
    std::filesystem::path url_;
};

/// A request fed with live audio buffers, at any rate and channel count (the recognizer converts).
///
/// `append` only copies the buffer into a queue, so the capture thread that calls it never waits on
/// recognition; the task takes buffers out on its own thread. `endAudio` marks the end of the audio:
/// the task then recognizes what is queued and delivers its final result.
class SpeechAudioBufferRecognitionRequest : public SpeechRecognitionRequest {
public:
    /// Queues a copy of `buffer`; ignored after `endAudio`.
    void append(const media::AudioBuffer &buffer);
    void endAudio();
    bool isEnded() const;

    /// For the recognition task: the next buffer, waiting up to `timeout` for one. Empty when none
    /// came in time or when the audio ended and everything was taken (`isDrained` tells which).
    std::optional<media::AudioBuffer> takeBuffer(std::chrono::milliseconds timeout);
    /// True once `endAudio` was called and every queued buffer has been taken.
    bool isDrained() const;
    /// Wakes a task waiting in `takeBuffer` (used when it is cancelled or finished).
    void wake();

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<media::AudioBuffer> buffers_;
    bool ended_ = false;
    bool woken_ = false;
};

} // namespace platform::speech
