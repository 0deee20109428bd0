#pragma once

#include "QuillonDesk/Speech/SpeechSynthesisEngine.h"

#include <QString>

namespace quillon {

class SpeechEngineService;

/// The install block of a neural speech engine in the speech export sheet, as the engine's
/// service reports it. The block and the settings window's engine rows show the same state, so an
/// installation started in one shows its progress in the other.
struct EngineInstallState {
    enum class Phase {
        installed,    ///< the green label (also while a new installation runs)
        installing,   ///< the progress bar and the stage text
        notInstalled, ///< the description and the download button
    };

    Phase phase = Phase::notInstalled;
    double progress = 0;
    QString stage;
    /// The service's last failure; shown under the block in every phase when not empty.
    QString lastError;
    QString installedText;
    QString description;
    QString downloadTitle;

    /// The block of `engine` (Kokoro or Chatterbox) over its service.
    static EngineInstallState of(SpeechSynthesisEngine engine, const SpeechEngineService &service);
};

} // namespace quillon
