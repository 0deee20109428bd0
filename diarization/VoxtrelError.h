#pragma once

#include <stdexcept>
#include <string>

namespace voxtrel {

/// The diarization engine's error: a case and the message the user sees (what() is the message).
class VoxtrelError : public std::runtime_error {
public:
    enum class Kind {
        /// A model is missing or not loaded.
        modelUnavailable,
        /// The engine cannot be built from the configuration.
        invalidConfiguration,
        /// A model returned missing or ill-shaped outputs.
        invalidModelOutput,
        /// Any other failure.
        generic,
    };

    VoxtrelError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }

private:
    Kind kind_;
};

} // namespace voxtrel
