/*
 * Builds the status the sheets show for the application model's chosen AI text engine. The system
 * model's availability is read once per call, so each call reflects the moment it is made; a
 * downloaded model counts as available only when the service reports its selected model installed.
 */
#include "QuillonDesk/Sheets/AIEngineStatus.h"

#include "QuillonDesk/AI/LocalLanguageModelService.h"
#include "QuillonDesk/App/AppModel.h"

namespace quillon {

AIEngineStatus AIEngineStatus::of(const AppModel &model, const LocalAIAvailabilityReader &systemAvailability) {
    AIEngineStatus status;
    status.engine = model.aiTextEngine();
    switch (status.engine) {
    case AITextEngine::apple: {
        // An empty reader falls back to the live system query, so callers may pass a
        // default-constructed reader.
        const LocalAIAvailability availability =
            systemAvailability ? systemAvailability() : currentLocalAIAvailability();
        status.isAvailable = availability == LocalAIAvailability::available;
        status.label = QStringLiteral("System language model");
        status.unavailableSymbol = QStringLiteral("apple.intelligence");
        status.description = messageForChosenEngine(availability);
        break;
    }
    case AITextEngine::downloaded: {
        const LocalLanguageModelService &service = model.localLanguageModelService();
        const LocalLanguageModelDescriptor selected = service.selectedModel();
        status.isAvailable = service.isInstalled(selected);
        status.label = selected.title + QStringLiteral(" · llama.cpp");
        status.unavailableSymbol = QStringLiteral("cpu");
        status.description = service.statusText();
        break;
    }
    }
    return status;
}

QString AIEngineStatus::engineTitle(AITextEngine engine) {
    switch (engine) {
    case AITextEngine::apple: return QStringLiteral("System language model");
    // Only the system model has a display name here; the downloaded engine and any value outside
    // the enum use rawValue.
    case AITextEngine::downloaded: return rawValue(engine);
    }
    return rawValue(engine);
}

LocalAIAvailabilityReader AIEngineStatus::systemReader() {
    return [] { return currentLocalAIAvailability(); };
}

} // namespace quillon
