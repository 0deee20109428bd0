#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillon {

/// The speech engine chosen for an export. The raw values are stored and compared as they are.
enum class SpeechSynthesisEngine { apple, kokoro, chatterbox };

inline constexpr std::array<SpeechSynthesisEngine, 3> allSpeechSynthesisEngines{
    SpeechSynthesisEngine::apple, SpeechSynthesisEngine::kokoro, SpeechSynthesisEngine::chatterbox};

/// "Apple voice", "Kokoro – Swedish" (with an en dash) or "Chatterbox V3".
QString rawValue(SpeechSynthesisEngine engine);
/// The name shown for the engine: the raw value, but "System voice" for the system's voices.
QString displayName(SpeechSynthesisEngine engine);
/// The engine with exactly this raw value; nothing for any other text.
std::optional<SpeechSynthesisEngine> speechSynthesisEngineFromRawValue(const QString &raw);

} // namespace quillon
