/*
 * Maps the system language model's state to one of five availability cases, and each case to
 * user-facing text. currentLocalAIAvailability asks the model again on every call. It checks
 * system support first, then availability, then the reported reason; unlisted reasons share the
 * modelNotReady case. messageForChosenEngine builds on message.
 */
#include "QuillonDesk/AI/LocalAIAvailability.h"

namespace quillon {

QString message(LocalAIAvailability availability) {
    switch (availability) {
    case LocalAIAvailability::available:
        return QStringLiteral("The system language model is ready. All processing happens locally on your computer.");
    case LocalAIAvailability::requiresNewerSystem:
        return QStringLiteral("Local AI summaries require a newer version of the system.");
    case LocalAIAvailability::deviceNotEligible:
        return QStringLiteral("This computer has no system language model.");
    case LocalAIAvailability::appleIntelligenceDisabled:
        return QStringLiteral("Enable the system language model in your system settings to use summaries.");
    case LocalAIAvailability::modelNotReady:
        return QStringLiteral(
            "The local language model is being downloaded or prepared by the system. Try again later.");
    }
    // Reached only with a value outside the listed cases, which yields an empty text.
    return {};
}

QString messageForChosenEngine(LocalAIAvailability availability) {
    if (availability == LocalAIAvailability::available)
        return message(availability);
    return message(availability) + QStringLiteral(" Choose Downloaded local model in Settings > General.");
}

LocalAIAvailability currentLocalAIAvailability(const platform::ai::SystemLanguageModel &model) {
    // Checked before availability(), so an unsupported system is never asked for availability.
    if (!model.isSupportedBySystem()) return LocalAIAvailability::requiresNewerSystem;
    const auto availability = model.availability();
    if (availability.isAvailable) return LocalAIAvailability::available;
    switch (availability.reason) {
    case platform::ai::UnavailableReason::deviceNotEligible:
        return LocalAIAvailability::deviceNotEligible;
    case platform::ai::UnavailableReason::appleIntelligenceNotEnabled:
        return LocalAIAvailability::appleIntelligenceDisabled;
    case platform::ai::UnavailableReason::modelNotReady:
    case platform::ai::UnavailableReason::other:
        return LocalAIAvailability::modelNotReady;
    }
    return LocalAIAvailability::modelNotReady;
}

} // namespace quillon
