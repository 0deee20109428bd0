/*
 * Maps each text engine to its stored and displayed string and back; a string matching no engine
 * gives none.
 */
#include "QuillonDesk/Model/AITextEngine.h"

namespace quillon {

QString rawValue(AITextEngine engine) {
    switch (engine) {
    case AITextEngine::apple: return QStringLiteral("Apple Intelligence");
    case AITextEngine::downloaded: return QStringLiteral("Downloaded local model");
    }
    return {};
}

// Reading back compares against rawValue of each listed engine, so only the exact, case-sensitive
// string matches.
std::optional<AITextEngine> aiTextEngineFromRawValue(const QString &raw) {
    for (AITextEngine engine : allAITextEngines)
        if (rawValue(engine) == raw)
            return engine;
    return std::nullopt;
}

} // namespace quillon
