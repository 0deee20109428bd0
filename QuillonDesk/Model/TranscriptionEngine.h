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

} // namespace quillon
