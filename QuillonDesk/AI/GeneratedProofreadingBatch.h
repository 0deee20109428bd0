#pragma once

#include "QuillonDesk/AI/GeneratedProofreadingCorrection.h"

#include <vector>

namespace quillon {

/// The system model's guided proofreading reply for one batch.
struct GeneratedProofreadingBatch {
    std::vector<GeneratedProofreadingCorrection> corrections;

    bool operator==(const GeneratedProofreadingBatch &) const = default;

    static platform::ai::GenerationSchema generationSchema();
    /// Throws platform::ai::SystemLanguageModelError when the content does not fit the schema.
    static GeneratedProofreadingBatch fromGeneratedContent(const platform::ai::GeneratedContent &content);
    platform::ai::GeneratedContent generatedContent() const;
};

} // namespace quillon
