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

} // namespace quillon
