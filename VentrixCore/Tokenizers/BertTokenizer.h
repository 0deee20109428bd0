#pragma once

#include "VentrixCore/Tokenizers/BasicTokenizer.h"
#include "VentrixCore/Tokenizers/BertWordSplitting.h"
#include "VentrixCore/Tokenizers/IdToTokenTable.h"
#include "VentrixCore/Tokenizers/TokenizerModelTables.h"
#include "VentrixCore/Tokenizers/TokenizingModel.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ventrix {

class Config;

/// The WordPiece model: words from a basic tokenizer (white space, punctuation, optional
/// lower-casing and accent removal, blanks around Chinese characters), each cut into the longest
/// vocabulary pieces, continuing pieces marked "##".
class BertTokenizer : public TokenizingModel {
public:
    /// Throws TokenizerError::missingVocab when the tokenizer data has no "vocab" dictionary. The
    /// vocabulary comes from `tables` when it holds one.
    BertTokenizer(const Config &tokenizerConfig, const Config &tokenizerData,
                  const std::unordered_map<std::string, int> &addedTokens,
                  const TokenizerModelTables *tables = nullptr);
    static std::shared_ptr<BertTokenizer> make(const Config &tokenizerConfig, const Config &tokenizerData,
                                               const std::unordered_map<std::string, int> &addedTokens,
                                               const TokenizerModelTables *tables = nullptr) {
        return std::make_shared<BertTokenizer>(tokenizerConfig, tokenizerData, addedTokens, tables);
    }

    std::string spaceChineseCharacters(std::string_view text) const;

    using TokenizingModel::tokenize;
    void tokenize(std::string_view text, std::vector<std::string> &tokens) const override;
    std::optional<int> convertTokenToId(std::string_view token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<int> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<int> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return wordpieceTokenizer_->unkToken(); }
    std::optional<int> unknownTokenId() const override { return vocab_->find(wordpieceTokenizer_->unkToken()); }
    bool fuseUnknownTokens() const override { return fuseUnknownTokens_; }

    static constexpr int maxLen = 512; ///< kept for reference; no operation uses it

private:
    std::shared_ptr<WordpieceVocabulary> vocab_;
    std::unique_ptr<BasicTokenizer> basicTokenizer_;
    std::unique_ptr<WordpieceTokenizer> wordpieceTokenizer_;
    bool tokenizeChineseChars_ = true;
    IdToTokenTable idsToTokens_;
    std::optional<std::string> bosToken_;
    std::optional<int> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<int> eosTokenId_;
    bool fuseUnknownTokens_ = false;
};

} // namespace ventrix
