#pragma once

#include <string>
#include <string_view>

namespace murmelo {

/// The form words are compared in: lower case, hyphens as blanks, Unicode punctuation removed,
/// blank runs collapsed and white space trimmed ("Well-known, RIGHT?!" reads "well known right").
std::string normalized(std::string_view text);

/// Token text without the "<", "|" and ">" that wrap special tokens at either end ("<|en|>" reads "en").
std::string trimmingSpecialTokenCharacters(std::string_view text);

} // namespace murmelo
