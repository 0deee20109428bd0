#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ventrix {

class Config;

/// Adds the special tokens a model expects around an encoded sequence. Immutable once built.
class PostProcessor {
public:
    using Tokens = std::vector<std::string>;
    virtual ~PostProcessor() = default;
    /// Takes the sequences by value: callers that no longer need them move them in.
    virtual Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const = 0;
};

/// Builds the post-processor a "post_processor" member describes: none without a configuration or
/// a string "type"; throws TokenizerError ("Unsupported PostProcessor type: …") for an unknown type.
std::shared_ptr<const PostProcessor> makePostProcessor(const std::optional<Config> &config);

class TemplateProcessing : public PostProcessor {
public:
    explicit TemplateProcessing(const Config &config);
    Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const override;

private:
    /// One template item, read once: a special token's text, or sequence A or B.
    struct Item {
        enum class Kind { specialToken, sequenceA, sequenceB, nothing } kind = Kind::nothing;
        std::string text;
    };
    static std::vector<Item> readItems(const std::vector<Config> &items);
    std::vector<Item> singleItems_;
    std::vector<Item> pairItems_;
};

class ByteLevelPostProcessor : public PostProcessor {
public:
    explicit ByteLevelPostProcessor(const Config &) {}
    Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const override;
};

class RobertaProcessing : public PostProcessor {
public:
    explicit RobertaProcessing(const Config &config);
    Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const override;

private:
    std::string trimmed(const std::string &token) const;
    std::pair<int, std::string> sep_;
    std::pair<int, std::string> cls_;
    bool trimOffset_;
    bool addPrefixSpace_;
};

class BertProcessing : public PostProcessor {
public:
    explicit BertProcessing(const Config &config);
    Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const override;

private:
    std::pair<int, std::string> sep_;
    std::pair<int, std::string> cls_;
};

class SequenceProcessing : public PostProcessor {
public:
    explicit SequenceProcessing(const Config &config);
    Tokens postProcess(Tokens tokens, std::optional<Tokens> tokensPair, bool addSpecialTokens) const override;

private:
    std::vector<std::shared_ptr<const PostProcessor>> processors_;
};

} // namespace ventrix
