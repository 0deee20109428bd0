#pragma once

#include "QuillonDesk/AI/LocalAIAvailability.h"
#include "QuillonDesk/Model/AITextEngine.h"

#include <QString>

#include <functional>

namespace quillon {

class AppModel;

/// Reads the system language model's availability afresh; the sheets and the settings ask it at
/// every use, since nothing announces a change.
using LocalAIAvailabilityReader = std::function<LocalAIAvailability()>;

/// How the chosen AI text engine stands for the review sheets and the General tab: whether it can
/// write now, how the sheets name it, and what they show when it cannot.
struct AIEngineStatus {
    AITextEngine engine = AITextEngine::apple;
    /// The system model is available, or the selected downloaded model is on disk.
    bool isAvailable = false;
    /// "System language model", or the downloaded model's title followed by " · llama.cpp".
    QString label;
    /// The symbol of the unavailable view: "apple.intelligence" or "cpu".
    QString unavailableSymbol;
    /// The system model's availability text (with where to choose another engine when it is
    /// unavailable), or the downloaded model's status line.
    QString description;

    /// The status of `model`'s engine; `systemAvailability` is read once for the system model.
    static AIEngineStatus of(const AppModel &model, const LocalAIAvailabilityReader &systemAvailability);
    /// The name of an engine in pickers: the stored raw value in Linux words.
    static QString engineTitle(AITextEngine engine);
    /// The system's own reader.
    static LocalAIAvailabilityReader systemReader();
};

} // namespace quillon
