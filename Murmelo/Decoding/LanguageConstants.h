#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace murmelo::Constants {

/// Language names (lower-case English) to the decoder's language codes; 112 names, 100 codes.
const std::map<std::string, std::string> &languages();
/// The 100 language codes.
const std::set<std::string> &languageCodes();

inline constexpr std::string_view defaultLanguageCode = "en";
inline constexpr int64_t defaultWindowSamples = 480000;

/// Opening marks that word timing joins to the following word.
inline constexpr std::string_view prependPunctuations = "\"'\u201C\u00A1\u00BF([{-";
/// Closing marks that word timing joins to the preceding word.
inline constexpr std::string_view appendPunctuations =
    "\"'.\u3002,\uFF0C!\uFF01?\uFF1F:\uFF1A\u201D)]}\u3001";

/// The characters trimmed from a special token's text to get its bare word ("<|en|>" gives "en").
inline constexpr std::string_view specialTokenCharacters = "<|>";

/// `text` without any of `specialTokenCharacters` at either end.
std::string trimmingSpecialTokenCharacters(std::string_view text);

} // namespace murmelo::Constants
