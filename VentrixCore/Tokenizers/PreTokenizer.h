#pragma once

#include "VentrixCore/Tokenizers/BuiltInPattern.h"
#include "VentrixCore/Tokenizers/RegularExpression.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

class Config;

enum class PreTokenizerOption { firstSection };

/// The set of options handed to a pre-tokenizer (only the first section of a text has one).
class PreTokenizerOptions {
public:
    PreTokenizerOptions() = default;
    PreTokenizerOptions(std::initializer_list<PreTokenizerOption> options) {
        for (auto option : options)
            if (option == PreTokenizerOption::firstSection) firstSection_ = true;
    }
    bool contains(PreTokenizerOption option) const {
        return option == PreTokenizerOption::firstSection && firstSection_;
    }
    bool empty() const { return !firstSection_; }

private:
    bool firstSection_ = false;
};

/// Cuts one piece of normalised text into the smaller pieces the model tokenizes. Immutable once
/// built.
class PreTokenizer {
public:
    virtual ~PreTokenizer() = default;
    /// Appends the pieces of `text` to `pieces`.
    virtual void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                             std::vector<std::string> &pieces) const = 0;
    std::vector<std::string> preTokenize(std::string_view text, const PreTokenizerOptions &options = {}) const;
    /// The per-text results of every text, concatenated in order.
    virtual std::vector<std::string> preTokenize(const std::vector<std::string> &texts,
                                                 const PreTokenizerOptions &options) const;
    std::vector<std::string> operator()(const std::vector<std::string> &texts,
                                        const PreTokenizerOptions &options = {}) const {
        return preTokenize(texts, options);
    }
    std::vector<std::string> operator()(std::string_view text, const PreTokenizerOptions &options = {}) const {
        return preTokenize(text, options);
    }
};

/// Builds the pre-tokenizer a "pre_tokenizer" member describes: none without a configuration or a
/// string "type"; throws TokenizerError ("Unsupported PreTokenizer type: …") for an unknown type.
std::shared_ptr<const PreTokenizer> makePreTokenizer(const std::optional<Config> &config);

class PreTokenizerSequence : public PreTokenizer {
public:
    explicit PreTokenizerSequence(const Config &config);
    void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                     std::vector<std::string> &pieces) const override;
    using PreTokenizer::preTokenize;

private:
    std::vector<std::shared_ptr<const PreTokenizer>> preTokenizers_;
};

/// Cuts text with the byte-level pattern and writes each piece's bytes in the byte-level alphabet.
class ByteLevelPreTokenizer : public PreTokenizer {
public:
    explicit ByteLevelPreTokenizer(const Config &config);
    void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                     std::vector<std::string> &pieces) const override;
    using PreTokenizer::preTokenize;

private:
    bool addPrefixSpace_;
    bool trimOffsets_;
    bool useRegex_;
};

/// The pieces are the matches of a fixed pattern; text no match covers is dropped.
class RegexPiecesPreTokenizer : public PreTokenizer {
public:
    void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                     std::vector<std::string> &pieces) const override;
    using PreTokenizer::preTokenize;

    const BuiltInPattern &pattern() const { return re_; }

protected:
    explicit RegexPiecesPreTokenizer(BuiltInPattern::Kind kind) : re_(kind) {}

private:
    BuiltInPattern re_;
};

class PunctuationPreTokenizer : public RegexPiecesPreTokenizer {
public:
    explicit PunctuationPreTokenizer(const Config &config);
};

class DigitsPreTokenizer : public RegexPiecesPreTokenizer {
public:
    explicit DigitsPreTokenizer(const Config &config);
};

class WhitespacePreTokenizer : public RegexPiecesPreTokenizer {
public:
    explicit WhitespacePreTokenizer(const Config &config);
};

class BertPreTokenizer : public RegexPiecesPreTokenizer {
public:
    explicit BertPreTokenizer(const Config &config);
};

class SplitPreTokenizer : public PreTokenizer {
public:
    explicit SplitPreTokenizer(const Config &config);
    void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                     std::vector<std::string> &pieces) const override;
    using PreTokenizer::preTokenize;

private:
    enum class PatternKind { none, regexp, string };
    PatternKind kind_ = PatternKind::none;
    std::string literal_;
    std::shared_ptr<const RegularExpression> regex_;
    bool invert_ = false;
};

class MetaspacePreTokenizer : public PreTokenizer {
public:
    enum class PrependScheme { first, never, always };

    explicit MetaspacePreTokenizer(const Config &config);
    void preTokenize(std::string_view text, const PreTokenizerOptions &options,
                     std::vector<std::string> &pieces) const override;
    using PreTokenizer::preTokenize;

    static bool isFirstSection(const PreTokenizerOptions &options) {
        return options.contains(PreTokenizerOption::firstSection);
    }

private:
    bool addPrefixSpace_;
    std::string replacement_;
    std::string stringReplacement_;
    PrependScheme prependScheme_;
    std::shared_ptr<const RegularExpression> replacementPattern_; ///< absent: searched literally
};

} // namespace ventrix
