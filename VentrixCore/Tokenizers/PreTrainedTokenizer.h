#pragma once

#include "VentrixCore/Core/Config.h"
#include "VentrixCore/Tokenizers/AddedTokenMatcher.h"
#include "VentrixCore/Tokenizers/Decoder.h"
#include "VentrixCore/Tokenizers/Normalizer.h"
#include "VentrixCore/Tokenizers/PostProcessor.h"
#include "VentrixCore/Tokenizers/PreTokenizer.h"
#include "VentrixCore/Tokenizers/Tokenizer.h"
#include "VentrixCore/Tokenizers/TokenizerData.h"
#include "VentrixCore/Tokenizers/TokenizingModel.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ventrix {

/// The tokenizer built from a model's tokenizer files: added tokens cut out first, then normalizer,
/// pre-tokenizer, model and post-processor; decoding through the decoder and a clean-up of blanks.
class PreTrainedTokenizer : public Tokenizer {
public:
    /// Throws TokenizerError when the configuration names no usable tokenizer class (with
    /// `strict`) or the tokenizer data cannot be built.
    PreTrainedTokenizer(const Config &tokenizerConfig, const TokenizerData &tokenizerData, bool strict);
    PreTrainedTokenizer(const Config &tokenizerConfig, const Config &tokenizerData, bool strict)
        : PreTrainedTokenizer(tokenizerConfig, TokenizerData{tokenizerData, nullptr}, strict) {}

    std::vector<std::string> preTokenize(std::string_view text, const PreTokenizerOptions &options) const;
    std::string cleanUp(std::string_view text) const;
    std::vector<std::string> fuseUnknown(std::vector<std::string> tokens) const;

    std::vector<std::string> tokenize(std::string_view text) const override;
    using Tokenizer::decode;
    using Tokenizer::encode;
    std::vector<int> encode(std::string_view text, bool addSpecialTokens) const override;
    std::string decode(const std::vector<int> &tokens, bool skipSpecialTokens) const override;

    std::optional<int> convertTokenToId(std::string_view token) const override { return model_->convertTokenToId(token); }
    std::optional<std::string> convertIdToToken(int id) const override { return model_->convertIdToToken(id); }
    std::optional<std::string> bosToken() const override { return model_->bosToken(); }
    std::optional<int> bosTokenId() const override { return model_->bosTokenId(); }
    std::optional<std::string> eosToken() const override { return model_->eosToken(); }
    std::optional<int> eosTokenId() const override { return model_->eosTokenId(); }
    std::optional<std::string> unknownToken() const override { return model_->unknownToken(); }
    std::optional<int> unknownTokenId() const override { return model_->unknownTokenId(); }

    const TokenizingModel &model() const { return *model_; }
    const Config &tokenizerConfig() const { return tokenizerConfig_; }
    bool cleanUpTokenizationSpaces() const { return cleanUpTokenizationSpaces_; }
    /// Whether `text` is an added token with an id (compared by canonical equivalence).
    bool isAddedToken(std::string_view text) const;
    /// Whether `text` is an added token marked special (compared by canonical equivalence).
    bool isSpecialToken(std::string_view text) const;
    const PreTokenizer *preTokenizer() const { return preTokenizer_.get(); }
    const Normalizer *normalizer() const { return normalizer_.get(); }
    const PostProcessor *postProcessor() const { return postProcessor_.get(); }
    const Decoder *decoder() const { return decoder_.get(); }

    /// Builds a tokenizing model from (tokenizer configuration, tokenizer data, added tokens, the
    /// model's tables when they were read straight from the file).
    using ModelFactory = std::function<std::shared_ptr<const TokenizingModel>(
        const Config &, const Config &, const std::unordered_map<std::string, int> &, const TokenizerModelTables *)>;
    /// Tokenizer class names and their models, in table order.
    static const std::vector<std::pair<std::string, ModelFactory>> &tokenizerModelClasses();
    /// Chooses and builds the model the configuration's tokenizer class names.
    static std::shared_ptr<const TokenizingModel> makeTokenizerModel(const Config &tokenizerConfig,
                                                                     const Config &tokenizerData,
                                                                     const std::unordered_map<std::string, int> &addedTokens,
                                                                     bool strict,
                                                                     const TokenizerModelTables *tables = nullptr);

private:
    /// Fuses the runs of unknown tokens among tokens[first...] in place.
    void fuseUnknownFrom(std::vector<std::string> &tokens, std::size_t first) const;

    std::shared_ptr<const TokenizingModel> model_;
    std::unordered_set<std::string> addedTokens_;      ///< composed form
    std::unordered_map<std::string, int> specialTokens_; ///< composed form
    std::unordered_set<int> specialTokenIds_;
    std::unique_ptr<const AddedTokenMatcher> addedTokenMatcher_; ///< absent without added tokens
    std::shared_ptr<const PreTokenizer> preTokenizer_;
    std::shared_ptr<const Normalizer> normalizer_;
    std::shared_ptr<const PostProcessor> postProcessor_;
    std::shared_ptr<const Decoder> decoder_;
    Config tokenizerConfig_;
    bool cleanUpTokenizationSpaces_ = true;
};

} // namespace ventrix
