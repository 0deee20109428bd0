/*
 * Holds the fixed catalogue as one static list, built on the first call and returned by reference
 * for the rest of the program.
 */
#include "QuillonDesk/AI/LocalLanguageModelDescriptor.h"

namespace quillon {

const std::vector<LocalLanguageModelDescriptor> &LocalLanguageModelDescriptor::catalog() {
    // Only the first entry is marked recommended, so defaultModelID and selectedModel's fallback
    // both pick it. Changing the flags or the order changes the default.
    static const std::vector<LocalLanguageModelDescriptor> entries{
        {QStringLiteral("gemma-3-1b-it-q4"), QStringLiteral("Gemma 3 · 1B"),
         QStringLiteral("Very compact · fastest · multilingual"), QStringLiteral("approximately 0.8 GB"), 806058240,
         QStringLiteral("ggml-org/gemma-3-1b-it-GGUF"), QStringLiteral("gemma-3-1b-it-Q4_K_M.gguf"),
         QStringLiteral("Q4_K_M"), QStringLiteral("Gemma License"), true},
        {QStringLiteral("gemma-4-e2b-it-q4"), QStringLiteral("Gemma 4 · E2B"),
         QStringLiteral("Latest generation · higher quality · more than 140 languages"),
         QStringLiteral("approximately 2.8 GB"), 2841481184, QStringLiteral("ggml-org/gemma-4-E2B-it-GGUF"),
         QStringLiteral("gemma-4-E2B-it-Q4_0.gguf"), QStringLiteral("Q4_0"), QStringLiteral("Apache 2.0"), false},
    };
    return entries;
}

} // namespace quillon
