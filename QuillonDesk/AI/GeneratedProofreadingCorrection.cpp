/*
 * Converts one correction, an integer index and its corrected text, to and from generated content.
 * fromGeneratedContent accepts only an object with an integer index and a string text and throws
 * otherwise. generatedContent writes the same two keys back.
 */
#include "QuillonDesk/AI/GeneratedProofreadingCorrection.h"

namespace quillon {

platform::ai::GenerationSchema GeneratedProofreadingCorrection::generationSchema() {
    platform::ai::GenerationSchema schema;
    schema["title"] = "GeneratedProofreadingCorrection";
    schema["description"] = "A proofread sentence with the same index as the source text.";
    schema["type"] = "object";
    schema["properties"]["index"] = {
        {"type", "integer"}, {"description", "The unchanged integer index from the line beginning with INDEX."}};
    schema["properties"]["correctedText"] = {
        {"type", "string"},
        {"description", "The carefully proofread text without an index, comments, or quotation marks."}};
    schema["required"] = platform::ai::GenerationSchema::array({"index", "correctedText"});
    return schema;
}

GeneratedProofreadingCorrection
GeneratedProofreadingCorrection::fromGeneratedContent(const platform::ai::GeneratedContent &content) {
    const auto index = content.find("index");
    const auto text = content.find("correctedText");
    // Every missing key or wrong type gives the same error, so callers cannot tell which field was
    // wrong. An index sent as the string "3" is rejected, not converted.
    if (!content.is_object() || index == content.end() || !index->is_number_integer() || text == content.end() ||
        !text->is_string()) {
        throw platform::ai::SystemLanguageModelError(
            "The system language model returned a correction in another form.");
    }
    return {index->get<int>(), QString::fromStdString(text->get<std::string>())};
}

platform::ai::GeneratedContent GeneratedProofreadingCorrection::generatedContent() const {
    return {{"index", index}, {"correctedText", correctedText.toStdString()}};
}

} // namespace quillon
