#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillon {

/// Which language model writes summaries and proofreading suggestions.
enum class AITextEngine { apple, downloaded };

inline constexpr std::array<AITextEngine, 2> allAITextEngines{AITextEngine::apple, AITextEngine::downloaded};

QString rawValue(AITextEngine engine);
std::optional<AITextEngine> aiTextEngineFromRawValue(const QString &raw);

} // namespace quillon
