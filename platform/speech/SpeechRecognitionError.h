#pragma once

#include <stdexcept>
#include <string>

namespace platform::speech {

/// Why a recognition task ended without a final result. `what()` is a sentence that can be shown to
/// the user. A task ended by `cancel()` reports `cancelled`, so that callers can tell a stop they
/// asked for from a failure.
class SpeechRecognitionError : public std::runtime_error {
public:
    enum class Kind {
        /// The task was cancelled.
        cancelled,
        /// The audio could not be read (no such file, no audio track, undecodable data).
        audioUnreadable,
        /// The recognizer itself failed (models missing or unusable).
        recognitionFailed,
    };

    SpeechRecognitionError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    bool isCancellation() const noexcept { return kind_ == Kind::cancelled; }

private:
    Kind kind_;
};

} // namespace platform::speech
