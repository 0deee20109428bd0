/*
 * Converts engines to and from their stored names, and turns stored names into the text people
 * see.
 */
#include "QuillonDesk/Model/TranscriptionEngine.h"

namespace quillon {

QString rawValue(TranscriptionEngine engine) {
    switch (engine) {
    case TranscriptionEngine::apple: return QStringLiteral("Apple Speech");
    case TranscriptionEngine::whisper: return QStringLiteral("Whisper");
    }
    return {};
}

std::optional<TranscriptionEngine> transcriptionEngineFromRawValue(const QString &raw) {
    for (TranscriptionEngine engine : allTranscriptionEngines)
        if (rawValue(engine) == raw)
            return engine;
    return std::nullopt;
}

QString engineDisplayName(const QString &storedName) {
    const QString stored = rawValue(TranscriptionEngine::apple);
    QString shown = storedName;
    // Only a leading match is replaced: "Apple Speech + Whisper" becomes "System Speech +
    // Whisper", while "Whisper + Apple Speech" stays as is.
    if (shown.startsWith(stored))
        shown.replace(0, stored.size(), QStringLiteral("System Speech"));
    return shown;
}

} // namespace quillon
