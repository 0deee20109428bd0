#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillon {

/// Which recognizer turns speech into text.
enum class TranscriptionEngine { apple, whisper };

inline constexpr std::array<TranscriptionEngine, 2> allTranscriptionEngines{TranscriptionEngine::apple,
                                                                            TranscriptionEngine::whisper};

QString rawValue(TranscriptionEngine engine);
std::optional<TranscriptionEngine> transcriptionEngineFromRawValue(const QString &raw);

/// A document's stored engine name as every text a person reads shows it: the system
/// recognizer's stored name "Apple Speech" (also in "Apple Speech + Whisper") reads "System
/// Speech". The stored value itself never changes, since stored files rely on it.
QString engineDisplayName(const QString &storedName);

} // namespace quillon
