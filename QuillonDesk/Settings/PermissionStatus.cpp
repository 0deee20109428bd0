/*
 * Maps the microphone and speech-recognizer authorization values onto one shared state, and gives
 * each state its display label, symbol and tint.
 */
#include "QuillonDesk/Settings/PermissionStatus.h"

namespace quillon {

PermissionStatus::State PermissionStatus::of(MicrophoneAuthorization::Status status) {
    using Status = MicrophoneAuthorization::Status;
    switch (status) {
    case Status::notDetermined: return State::notDetermined;
    case Status::authorized: return State::authorized;
    case Status::denied: return State::denied;
    case Status::restricted: return State::restricted;
    }
    // Reached only by a value outside the listed enumerators, which is shown as restricted.
    return State::restricted;
}

PermissionStatus::State PermissionStatus::of(platform::speech::SpeechAuthorizationStatus status) {
    using Status = platform::speech::SpeechAuthorizationStatus;
    switch (status) {
    case Status::notDetermined: return State::notDetermined;
    case Status::authorized: return State::authorized;
    case Status::denied: return State::denied;
    case Status::restricted: return State::restricted;
    }
    // The same fallback as for the microphone: an unlisted value reads as restricted.
    return State::restricted;
}

TintedLabel PermissionStatus::label(State state) {
    switch (state) {
    case State::notDetermined:
        return {QStringLiteral("Not requested"), QStringLiteral("questionmark.circle"), Tint::secondary};
    case State::authorized: return {QStringLiteral("Allowed"), QStringLiteral("checkmark.circle.fill"), Tint::green};
    case State::denied:
        return {QStringLiteral("Denied"), QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
    case State::restricted: break;
    }
    // Restricted shares this closing return with any out-of-range state: orange, with the warning
    // symbol.
    return {QStringLiteral("Restricted"), QStringLiteral("exclamationmark.triangle.fill"), Tint::orange};
}

} // namespace quillon
