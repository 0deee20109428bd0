#pragma once

#include <stdexcept>
#include <string>

namespace murmelo {

/// The one error type of the speech-recognition engine: a case and the message the user sees.
/// Errors of the platform and of other components (cancellation among them) pass through unchanged.
class WhisperError : public std::runtime_error {
public:
    enum class Case {
        tokenizerUnavailable,
        modelsUnavailable,
        audioProcessingFailed,
        decodingLogitsFailed,
        segmentingFailed,
        loadAudioFailed,
        prepareDecoderInputsFailed,
        transcriptionFailed,
        decodingFailed,
        microphoneUnavailable,
        initializationError,
    };

    WhisperError(Case errorCase, std::string message);

    static WhisperError tokenizerUnavailable(std::string message) { return {Case::tokenizerUnavailable, std::move(message)}; }
    static WhisperError modelsUnavailable(std::string message) { return {Case::modelsUnavailable, std::move(message)}; }
    static WhisperError audioProcessingFailed(std::string message) { return {Case::audioProcessingFailed, std::move(message)}; }
    static WhisperError decodingLogitsFailed(std::string message) { return {Case::decodingLogitsFailed, std::move(message)}; }
    static WhisperError segmentingFailed(std::string message) { return {Case::segmentingFailed, std::move(message)}; }
    static WhisperError loadAudioFailed(std::string message) { return {Case::loadAudioFailed, std::move(message)}; }
    static WhisperError prepareDecoderInputsFailed(std::string message) { return {Case::prepareDecoderInputsFailed, std::move(message)}; }
    static WhisperError transcriptionFailed(std::string message) { return {Case::transcriptionFailed, std::move(message)}; }
    static WhisperError decodingFailed(std::string message) { return {Case::decodingFailed, std::move(message)}; }
    static WhisperError microphoneUnavailable(std::string message) { return {Case::microphoneUnavailable, std::move(message)}; }
    static WhisperError initializationError(std::string message) { return {Case::initializationError, std::move(message)}; }

    Case errorCase() const noexcept { return case_; }
    const std::string &message() const noexcept { return message_; }

    /// The user-facing description: the message itself. Every read also writes the message to the
    /// shared logger at error level. (`what()` gives the same text without logging.)
    std::string errorDescription() const;

    /// Same case and canonically equivalent messages.
    bool operator==(const WhisperError &other) const;

private:
    Case case_;
    std::string message_;
};

} // namespace murmelo
