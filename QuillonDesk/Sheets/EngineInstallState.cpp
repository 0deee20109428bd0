/*
 * Turns a speech engine service's live state into the phase and texts the install block shows.
 */
#include "QuillonDesk/Sheets/EngineInstallState.h"

#include "QuillonDesk/Speech/SpeechEngineService.h"

namespace quillon {

EngineInstallState EngineInstallState::of(SpeechSynthesisEngine engine, const SpeechEngineService &service) {
    EngineInstallState state;
    // Installed is checked before installing, so a reinstall running over an installed engine
    // still shows the green label; with neither true, the phase stays notInstalled.
    if (service.isInstalled())
        state.phase = Phase::installed;
    else if (service.isInstalling())
        state.phase = Phase::installing;
    // Progress, stage and error are copied in every phase; the block decides which of them to
    // show.
    state.progress = service.progress();
    state.stage = service.stage();
    state.lastError = service.lastError();
    if (engine == SpeechSynthesisEngine::kokoro) {
        state.installedText = QStringLiteral("Installed with 10 preconfigured Swedish voices");
        state.description = QStringLiteral("The Swedish model and voices are downloaded separately. Speech generation "
                                           "then works entirely locally without API credits.");
        state.downloadTitle = QStringLiteral("Download Kokoro Swedish");
    } else {
        // Every engine other than Kokoro gets the Chatterbox texts.
        state.installedText = QStringLiteral("Installed and ready for local use");
        state.description = QStringLiteral("The neural engine and model are downloaded separately and saved in the "
                                           "Quillon model library. Export then works entirely offline without API "
                                           "credits.");
        state.downloadTitle = QStringLiteral("Download Chatterbox V3");
    }
    return state;
}

} // namespace quillon
