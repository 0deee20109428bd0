#pragma once

#include <memory>

namespace platform::speech {

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

/// Whether the user lets the application recognize speech. Linux asks no such permission, so the
/// system's answer is always `authorized`; tests substitute a provider that denies.
class SpeechAuthorization {
public:
    virtual ~SpeechAuthorization() = default;
    virtual SpeechAuthorizationStatus status() const { return SpeechAuthorizationStatus::authorized; }
    /// Asks the user (blocking until they answer) and returns the answer.
    virtual SpeechAuthorizationStatus request() { return SpeechAuthorizationStatus::authorized; }

    static std::shared_ptr<SpeechAuthorization> system() { return std::make_shared<SpeechAuthorization>(); }
};

} // namespace platform::speech
