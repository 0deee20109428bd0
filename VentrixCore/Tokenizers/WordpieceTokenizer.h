#pragma once

#include "VentrixCore/Tokenizers/WordpieceVocabulary.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// Greedy longest-match cutting of one word into vocabulary pieces; a word that cannot be covered,
/// or is longer than maxInputCharsPerWord characters, becomes the unknown token.
class WordpieceTokenizer {
public:
    WordpieceTokenizer(std::string unkToken, int maxInputCharsPerWord, std::shared_ptr<const WordpieceVocabulary> vocab);

    void tokenize(std::string_view word, std::vector<std::string> &pieces) const;
    std::vector<std::string> tokenize(std::string_view word) const;

    const std::string &unkToken() const { return unkToken_; }
    int maxInputCharsPerWord() const { return maxInputCharsPerWord_; }

private:
    std::string unkToken_;
    int maxInputCharsPerWord_;
    std::shared_ptr<const WordpieceVocabulary> vocab_;
};

} // namespace ventrix
