#pragma once

#include "VentrixCore/Tokenizers/TokenTable.h"
#include "VentrixCore/Tokenizers/TokenizerModelTables.h"
#include "VentrixCore/Tokenizers/TokenizingModel.h"
#include "VentrixCore/Tokenizers/Trie.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ventrix {

class Config;

/// The Unigram model: of all ways to cover a piece with vocabulary pieces, the one whose scores add
/// up to the most (Viterbi over a lattice of candidates). Characters no piece starts with become
/// unknown; a run of them in a row is one token holding the whole run.
class UnigramTokenizer : public TokenizingModel {
public:
    /// A piece's text and score (in double precision, as the tokenizer file writes it).
    using SentencePieceToken = TokenizerModelTables::ScoredPiece;

    /// Throws TokenizerError (missingVocab, malformedVocab, or invalid data for a repeated piece).
    /// The pieces come from `tables` when it holds them.
    UnigramTokenizer(const Config &tokenizerConfig, const Config &tokenizerData,
                     const std::unordered_map<std::string, int> &addedTokens,
                     const TokenizerModelTables *tables = nullptr);
    static std::shared_ptr<UnigramTokenizer> make(const Config &tokenizerConfig, const Config &tokenizerData,
                                                  const std::unordered_map<std::string, int> &addedTokens,
                                                  const TokenizerModelTables *tables = nullptr) {
        return std::make_shared<UnigramTokenizer>(tokenizerConfig, tokenizerData, addedTokens, tables);
    }

    using TokenizingModel::tokenize;
    void tokenize(std::string_view text, std::vector<std::string> &tokens) const override;
    std::optional<int> convertTokenToId(std::string_view token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<int> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<int> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return unknownPiece_.token; }
    std::optional<int> unknownTokenId() const override { return unknownTokenId_; }
    bool fuseUnknownTokens() const override { return true; }

    double minScore() const { return minScore_; }
    const SentencePieceToken &unknownPiece() const { return unknownPiece_; }

private:
    std::vector<SentencePieceToken> vocab_;
    SentencePieceToken unknownPiece_;
    std::optional<int> unknownTokenId_;
    double minScore_ = 999.0;
    TokenTable tokensToIds_;
    std::optional<std::string> bosToken_ = " ";
    std::optional<int> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<int> eosTokenId_;
    Trie trie_;
};

/// The Unigram model under the name tokenizer configurations give it.
class T5Tokenizer : public UnigramTokenizer {
public:
    using UnigramTokenizer::UnigramTokenizer;
    static std::shared_ptr<T5Tokenizer> make(const Config &tokenizerConfig, const Config &tokenizerData,
                                             const std::unordered_map<std::string, int> &addedTokens,
                                             const TokenizerModelTables *tables = nullptr) {
        return std::make_shared<T5Tokenizer>(tokenizerConfig, tokenizerData, addedTokens, tables);
    }
};

} // namespace ventrix
