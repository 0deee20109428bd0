#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// Cuts text into words for the WordPiece model: at spaces and tabs, and around every punctuation
/// character; optionally without diacritics and lower-cased.
class BasicTokenizer {
public:
    explicit BasicTokenizer(bool doLowerCase);

    void tokenize(std::string_view text, std::vector<std::string> &words) const;
    std::vector<std::string> tokenize(std::string_view text) const;
    void splitOnPunctuation(std::string_view word, std::vector<std::string> &words) const;

    /// Punctuation here includes the ASCII symbol ranges ("$", "+", "~" …) beside category P.
    static bool isPunctuation(char32_t firstScalar);

    bool doLowerCase() const { return doLowerCase_; }
    const std::vector<std::string> &neverSplit() const { return neverSplit_; }

private:
    bool doLowerCase_;
    std::vector<std::string> neverSplit_;
};

} // namespace ventrix
