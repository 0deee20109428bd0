#pragma once

#include "platform/speech/SpeechRecognitionError.h"
#include "platform/speech/SpeechTranscription.h"

#include <functional>

namespace platform::speech {

/// Receives a task's reports on the task's own thread: a result (partial or final), an error, or
/// both in one call. Exactly one call carries the end of the task: a final result or an error;
/// nothing follows it.
using SpeechRecognitionResultHandler =
    std::function<void(const SpeechRecognitionResult *result, const SpeechRecognitionError *error)>;

/// One running recognition. Safe to use from any thread. Dropping the last reference does not stop
/// it: call `cancel` (or `finish`) for that.
class SpeechRecognitionTask {
public:
    enum class State { starting, running, finishing, canceling, completed };

    virtual ~SpeechRecognitionTask() = default;

    /// Stops taking audio and delivers the final result of what was heard so far.
    virtual void finish() = 0;
    /// Stops at once; the task ends with a `cancelled` error (unless it had already ended).
    virtual void cancel() = 0;
    virtual State state() const = 0;
    virtual bool isCancelled() const = 0;
    /// Blocks until the end has been delivered to the handler.
    virtual void waitUntilCompleted() = 0;
};

} // namespace platform::speech
