#pragma once

#include "VentrixCore/Tokenizers/RegularExpression.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ventrix {

class Config;

/// The replacement of the "Replace" normalizer and decoder: a literal text or a regular expression,
/// and the text that replaces every occurrence (a template for the regular expression).
class StringReplacePattern {
public:
    enum class Kind { regexp, string };

    /// Reads "content" (the replacement) and "pattern" ({"String": …} or {"Regex": …}) of a
    /// configuration object. Absent when there is no usable pattern. Throws TokenizerError when a
    /// regular expression does not compile.
    static std::optional<StringReplacePattern> read(const Config &config);

    static StringReplacePattern literal(std::string pattern, std::string replacement);
    /// Throws TokenizerError ("Cannot build regexp from …") when the pattern does not compile.
    static StringReplacePattern regexp(const std::string &pattern, std::string replacement);

    Kind kind() const { return kind_; }
    std::string replace(std::string_view text) const;

private:
    Kind kind_ = Kind::string;
    std::string pattern_;
    std::string replacement_;
    std::shared_ptr<const RegularExpression> regex_;
};

} // namespace ventrix
