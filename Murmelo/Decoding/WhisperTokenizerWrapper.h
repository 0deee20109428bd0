#pragma once

#include "Murmelo/Decoding/WhisperTokenizer.h"

#include <filesystem>
#include <memory>

namespace murmelo {

/// The decoding stages' tokenizer over the core tokenizer: forwards the conversions, looks up the
/// special and language tokens once, and splits token sequences into words for word timings.
class WhisperTokenizerWrapper : public WhisperTokenizer {
public:
    /// The operations of the core tokenizer that the wrapper forwards to.
    class CoreTokenizer {
    public:
        virtual ~CoreTokenizer() = default;
        virtual std::vector<int64_t> encode(const std::string &text) const = 0;
        /// Does not skip special tokens.
        virtual std::string decode(std::span<const int64_t> tokens) const = 0;
        virtual std::optional<int64_t> convertTokenToId(const std::string &token) const = 0;
        virtual std::optional<std::string> convertIdToToken(int64_t id) const = 0;
    };

    WhisperTokenizerWrapper(std::shared_ptr<const CoreTokenizer> tokenizer,
                            std::optional<std::filesystem::path> tokenizerFolder = std::nullopt);

    std::vector<int64_t> encode(const std::string &text) const override;
    std::string decode(std::span<const int64_t> tokens) const override;
    std::optional<int64_t> tokenToId(const std::string &token) const override;
    std::optional<std::string> idToToken(int64_t id) const override;
    const SpecialTokens &specialTokens() const override { return specialTokens_; }
    const std::set<int64_t> &allLanguageTokens() const override { return allLanguageTokens_; }

    /// Splits on character boundaries for languages written without blanks ("zh", "ja", "th", "lo",
    /// "my", "yue", as recognized from the decoded text), on blanks otherwise.
    WordSplit splitIntoWords(std::span<const int64_t> tokens) const override;

    /// One word per group of tokens that decodes to whole characters; a trailing incomplete
    /// character is dropped.
    WordSplit splitTokensOnUnicode(std::span<const int64_t> tokens) const;
    /// Words start at a blank, a special token or a punctuation mark; other pieces join the word before.
    WordSplit splitTokensOnSpaces(std::span<const int64_t> tokens) const;

    const std::shared_ptr<const CoreTokenizer> &tokenizer() const { return tokenizer_; }
    const std::optional<std::filesystem::path> &tokenizerFolder() const { return tokenizerFolder_; }

private:
    std::shared_ptr<const CoreTokenizer> tokenizer_;
    std::optional<std::filesystem::path> tokenizerFolder_;
    SpecialTokens specialTokens_;
    std::set<int64_t> allLanguageTokens_;
};

} // namespace murmelo
