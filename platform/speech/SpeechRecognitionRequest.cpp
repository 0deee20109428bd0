/*
 * Implements the buffer request's queue: a mutex-guarded deque with one condition variable, fed by
 * append, endAudio and wake and waited on by takeBuffer. Each of these changes state under the
 * lock and notifies after releasing it.
 */
#include "platform/speech/SpeechRecognitionRequest.h"

namespace platform::speech {

void SpeechAudioBufferRecognitionRequest::append(const media::AudioBuffer &buffer) {
    // Empty buffers are dropped, so every queued buffer has frames.
    if (buffer.frameLength() == 0) return;
    {
        std::lock_guard guard(lock_);
        if (ended_) return;
        buffers_.push_back(buffer);
    }
    changed_.notify_all();
}

void SpeechAudioBufferRecognitionRequest::endAudio() {
    {
        std::lock_guard guard(lock_);
        ended_ = true;
    }
    changed_.notify_all();
}

bool SpeechAudioBufferRecognitionRequest::isEnded() const {
    std::lock_guard guard(lock_);
    return ended_;
}

std::optional<media::AudioBuffer> SpeechAudioBufferRecognitionRequest::takeBuffer(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, timeout, [&] { return !buffers_.empty() || ended_ || woken_; });
    // Clearing woken_ makes one wake end one wait only; the empty result then sends the task back
    // to check its stop flags.
    woken_ = false;
    if (buffers_.empty()) return std::nullopt;
    media::AudioBuffer buffer = std::move(buffers_.front());
    buffers_.pop_front();
    return buffer;
}

bool SpeechAudioBufferRecognitionRequest::isDrained() const {
    std::lock_guard guard(lock_);
    return ended_ && buffers_.empty();
}

void SpeechAudioBufferRecognitionRequest::wake() {
    {
        std::lock_guard guard(lock_);
        woken_ = true;
    }
    changed_.notify_all();
}

} // namespace platform::speech
