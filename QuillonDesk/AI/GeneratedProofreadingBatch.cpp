/*
 * Converts a proofreading batch to and from the JSON-like content of the system language model's
 * guided generation. The schema makes the correction schema the item type of a required
 * "corrections" array. fromGeneratedContent checks that outer shape and passes each element to the
 * correction parser. generatedContent writes the same shape back, so parsing its output gives an
 * equal batch.
 */
#include "QuillonDesk/AI/GeneratedProofreadingBatch.h"

namespace quillon {

platform::ai::GenerationSchema GeneratedProofreadingBatch::generationSchema() {
    platform::ai::GenerationSchema schema;
    schema["title"] = "GeneratedProofreadingBatch";
    schema["description"] = "Proofreading of all submitted transcript lines.";
    schema["type"] = "object";
    // The description asks for one entry per INDEX, but nothing here checks the count, so a reply
    // with missing or extra entries parses as it is.
    schema["properties"]["corrections"] = {{"type", "array"},
                                           {"description", "Exactly one entry for every INDEX in the source material."},
                                           {"items", GeneratedProofreadingCorrection::generationSchema()}};
    schema["required"] = platform::ai::GenerationSchema::array({"corrections"});
    return schema;
}

GeneratedProofreadingBatch
GeneratedProofreadingBatch::fromGeneratedContent(const platform::ai::GeneratedContent &content) {
    // Content that is not an object is treated like a missing key, so both cases fail with the
    // same error.
    const auto list = content.is_object() ? content.find("corrections") : content.end();
    if (list == content.end() || !list->is_array()) {
        throw platform::ai::SystemLanguageModelError(
            "The system language model returned proofreading in another form.");
    }
    GeneratedProofreadingBatch batch;
    for (const auto &entry : *list)
        batch.corrections.push_back(GeneratedProofreadingCorrection::fromGeneratedContent(entry));
    return batch;
}

platform::ai::GeneratedContent GeneratedProofreadingBatch::generatedContent() const {
    auto list = platform::ai::GeneratedContent::array();
    for (const auto &correction : corrections)
        list.push_back(correction.generatedContent());
    return {{"corrections", list}};
}

} // namespace quillon
