#pragma once

#include <memory>

namespace quillon {

/// Whether the user lets the application use the microphone. Linux grants capture to every
/// desktop application, so the system's answer is always yes; tests substitute a provider that
/// says no (or has not decided yet and then refuses at the prompt).
class MicrophoneAuthorization {
public:
    enum class Status { notDetermined, denied, restricted, authorized };

    virtual ~MicrophoneAuthorization() = default;
    virtual Status status() const { return Status::authorized; }
    /// Asks the user, blocking until they answer; true when access is granted.
    virtual bool requestAccess() { return true; }

    static std::shared_ptr<MicrophoneAuthorization> system() { return std::make_shared<MicrophoneAuthorization>(); }
};

} // namespace quillon
