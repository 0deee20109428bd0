#pragma once

#include "VentrixCore/Tokenizers/TokenTable.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the BERT-style model cuts one word: its vocabulary and the greedy longest-match splitter.

namespace ventrix {

/// The WordPiece vocabulary: token texts compare by canonical equivalence (a precomposed "é" and
/// "e" + U+0301 are the same token), so keys are held in composed form.
class WordpieceVocabulary {
public:
    void reserve(std::size_t tokens) { entries_.reserve(tokens, tokens * 8); }
    void set(std::string_view token, int id);
    std::optional<int> find(std::string_view token) const;
    const TokenTable &entries() const { return entries_; }

private:
    TokenTable entries_;
};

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
