/*
 * Holds one replacement rule read from a tokenizer configuration and applies it. read picks the
 * literal or the regular-expression form, and replace either scans for the literal itself or hands
 * the text and template to RegularExpression::replaceAll.
 */
#include "VentrixCore/Tokenizers/StringReplacePattern.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"

namespace ventrix {

// A missing "content" ends the read before the pattern is looked at; when both forms are present,
// "String" wins.
std::optional<StringReplacePattern> StringReplacePattern::read(const Config &config) {
    auto replacement = ConfigReader::string(ConfigReader::member(config, "content"));
    if (!replacement) return std::nullopt;
    auto pattern = ConfigReader::member(config, "pattern");
    if (auto literalText = ConfigReader::string(ConfigReader::member(pattern, "String")))
        return literal(*literalText, *replacement);
    if (auto regexText = ConfigReader::string(ConfigReader::member(pattern, "Regex")))
        return regexp(*regexText, *replacement);
    return std::nullopt;
}

StringReplacePattern StringReplacePattern::literal(std::string pattern, std::string replacement) {
    StringReplacePattern result;
    result.kind_ = Kind::string;
    result.pattern_ = std::move(pattern);
    result.replacement_ = std::move(replacement);
    return result;
}

StringReplacePattern StringReplacePattern::regexp(const std::string &pattern, std::string replacement) {
    StringReplacePattern result;
    result.kind_ = Kind::regexp;
    // Compiled under the time and stack limits, not as trusted.
    result.regex_ = RegularExpression::compile(pattern);
    if (!result.regex_) throw TokenizerError::invalidTokenizerData("Cannot build regexp from " + pattern);
    result.pattern_ = pattern;
    result.replacement_ = std::move(replacement);
    return result;
}

std::string StringReplacePattern::replace(std::string_view text) const {
    if (kind_ == Kind::regexp) return regex_->replaceAll(text, replacement_);
    // An empty literal would be found at the same position forever, so the text is returned
    // unchanged. Example: replacing "aa" with "b" in "aaa" gives "ba", because occurrences do not
    // overlap.
    if (pattern_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (std::size_t at = text.find(pattern_); at != std::string_view::npos; at = text.find(pattern_, position)) {
        out.append(text, position, at - position);
        out += replacement_;
        position = at + pattern_.size();
    }
    out.append(text, position);
    return out;
}

} // namespace ventrix
