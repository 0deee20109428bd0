#pragma once

#include "platform/ai/SystemLanguageModel.h"

#include <QString>

namespace quillon {

/// One line of the system model's guided proofreading reply.
struct GeneratedProofreadingCorrection {
    int index = 0;
    QString correctedText;

    bool operator==(const GeneratedProofreadingCorrection &) const = default;

    static platform::ai::GenerationSchema generationSchema();
    /// Throws platform::ai::SystemLanguageModelError when the content does not fit the schema.
    static GeneratedProofreadingCorrection fromGeneratedContent(const platform::ai::GeneratedContent &content);
    platform::ai::GeneratedContent generatedContent() const;
};

} // namespace quillon
