/*
 * Maps each engine to the text stored for it and to the name shown, and maps stored text back by
 * trying each engine of allSpeechSynthesisEngines in turn.
 */
#include "QuillonDesk/Speech/SpeechSynthesisEngine.h"

namespace quillon {

QString rawValue(SpeechSynthesisEngine engine) {
    switch (engine) {
    case SpeechSynthesisEngine::apple: return QStringLiteral("Apple voice");
    case SpeechSynthesisEngine::kokoro: return QStringLiteral("Kokoro \u2013 Swedish");
    case SpeechSynthesisEngine::chatterbox: return QStringLiteral("Chatterbox V3");
    }
    // Reached only for a value outside the three enumerators; the empty result matches no engine
    // in the reverse lookup.
    return {};
}

QString displayName(SpeechSynthesisEngine engine) {
    if (engine == SpeechSynthesisEngine::apple) return QStringLiteral("System voice");
    return rawValue(engine);
}

std::optional<SpeechSynthesisEngine> speechSynthesisEngineFromRawValue(const QString &raw) {
    for (auto engine : allSpeechSynthesisEngines) {
        if (rawValue(engine) == raw) return engine;
    }
    return std::nullopt;
}

} // namespace quillon
