#pragma once

#include "platform/ai/SystemLanguageModel.h"

#include <QString>

namespace quillon {

/// Whether the system language model can write summaries and proofreading suggestions right
/// now, and if not, why. Nothing caches it: every use asks again.
enum class LocalAIAvailability {
    available,
    requiresNewerSystem,
    deviceNotEligible, ///< the only answer on Linux, which has no system language model
    appleIntelligenceDisabled,
    modelNotReady, ///< also every reason the system gives that is not listed here
};

/// The one user-facing text of each case, the same wherever it is shown.
QString message(LocalAIAvailability availability);
/// The text where the system language model is shown as the chosen engine: `message`, followed,
/// unless the model is available, by where to choose the downloaded model instead.
QString messageForChosenEngine(LocalAIAvailability availability);

/// The current availability of `model` (the system's own by default). Safe on any thread.
LocalAIAvailability currentLocalAIAvailability(
    const platform::ai::SystemLanguageModel &model = *platform::ai::SystemLanguageModel::systemDefault());

} // namespace quillon
