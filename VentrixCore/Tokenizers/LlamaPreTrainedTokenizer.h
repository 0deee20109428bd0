#pragma once

#include "VentrixCore/Tokenizers/PreTrainedTokenizer.h"

namespace ventrix {

/// The pre-trained tokenizer of Llama-family models: outside legacy mode its text is pre-tokenized
/// with the metaspace character, and a missing template post-processor is made from the begin and
/// end token settings.
class LlamaPreTrainedTokenizer : public PreTrainedTokenizer {
public:
    /// Throws TokenizerError::mismatchedConfig when a begin or end token is asked for but not named.
    LlamaPreTrainedTokenizer(const Config &tokenizerConfig, const TokenizerData &tokenizerData, bool strict);
    LlamaPreTrainedTokenizer(const Config &tokenizerConfig, const Config &tokenizerData, bool strict)
        : LlamaPreTrainedTokenizer(tokenizerConfig, TokenizerData{tokenizerData, nullptr}, strict) {}

    std::vector<std::string> tokenize(std::string_view text) const override;
    bool isLegacy() const { return isLegacy_; }

    /// The template post-processor configuration made from the begin and end token settings, or
    /// nothing when the tokenizer data already has a template post-processor.
    static std::optional<Config> llamaPostProcessorConfig(const Config &tokenizerConfig, const Config &tokenizerData);

private:
    static bool readLegacy(const Config &tokenizerConfig);
    static TokenizerData rewrittenTokenizerData(const Config &tokenizerConfig, const TokenizerData &tokenizerData);
    bool isLegacy_;
};

} // namespace ventrix
