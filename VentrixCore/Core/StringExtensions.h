#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ventrix {

// Small text helpers over UTF-8 strings. "Characters" are extended grapheme clusters, compared by
// canonical equivalence.

/// `text` without up to `maxCount` trailing copies of `character` (one character); unchanged when
/// `maxCount` is below 1.
std::string trimmingTrailing(std::string_view text, std::string_view character, int maxCount);

/// An absolute form of `path`: a leading "~" or "~user" becomes that home folder (no other
/// expansion of any kind takes place); a path that then starts with "/" is returned as is, any
/// other is joined to the current working folder (no "." or ".." resolution).
std::string expandingToAbsolutePath(std::string_view path);

/// A prefix of `text` that ends at a natural break and holds at least `minimumTokenCount` tokens
/// as measured by `tokenCount`. Tried in order, each candidate trimmed of white space: the text
/// up to the end of each sentence, from the last to the first (an unfinished last sentence is
/// skipped); then up to each clause mark ("," ";" ":" "-" "–") followed by white space or the end,
/// from the last; then the text before the last blank. Absent when no candidate qualifies or the
/// text is empty.
std::optional<std::string> prefixAtNaturalBreak(long minimumTokenCount,
                                                const std::function<std::size_t(const std::string &)> &tokenCount,
                                                std::string_view text);

} // namespace ventrix
