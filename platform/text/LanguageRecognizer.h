#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

/// Finds the dominant language of a text.
class LanguageRecognizer {
public:
    /// The language identifier of the text's dominant language ("en", "de", "zh", "zh-Hant", …),
    /// or nothing when no language is recognized (empty text, digits or marks only, invalid UTF-8).
    static std::optional<std::string> dominantLanguage(std::string_view text);
};

} // namespace platform::text
