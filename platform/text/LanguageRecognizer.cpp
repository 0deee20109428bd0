#include "platform/text/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

#include <climits>

namespace platform::text {

std::optional<std::string> LanguageRecognizer::dominantLanguage(std::string_view text) {
    if (text.empty() || text.size() > size_t(INT_MAX)) return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::DetectLanguageCheckUTF8(text.data(), int(text.size()), true, &reliable, &validPrefix);
    if (validPrefix != int(text.size())) return std::nullopt;
    // The summary tells how many bytes of letters were scored: without any, the recognizer's answer
    // is only its default, not a recognized language.
    CLD2::Language top3[3];
    int percent3[3];
    int scoredBytes = 0;
    const CLD2::Language language =
        CLD2::DetectLanguageSummary(text.data(), int(text.size()), true, top3, percent3, &scoredBytes, &reliable);
    if (language == CLD2::UNKNOWN_LANGUAGE || scoredBytes == 0) return std::nullopt;
    const char *code = CLD2::LanguageCode(language);
    if (code == nullptr || std::string_view(code) == "un") return std::nullopt;
    return std::string(code);
}

} // namespace platform::text
