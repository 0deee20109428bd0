#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// The part of a tokenizer that cuts one pre-tokenized piece into token strings and maps tokens to
/// ids and back. Models are immutable once built and may be used from several threads at once.
class TokenizingModel {
public:
    virtual ~TokenizingModel() = default;

    /// Appends the tokens of one piece to `tokens` (the form the pipeline uses: no list per piece).
    virtual void tokenize(std::string_view text, std::vector<std::string> &tokens) const = 0;
    std::vector<std::string> tokenize(std::string_view text) const {
        std::vector<std::string> tokens;
        tokenize(text, tokens);
        return tokens;
    }
    std::vector<std::string> operator()(std::string_view text) const { return tokenize(text); }

    virtual std::optional<int> convertTokenToId(std::string_view token) const = 0;
    std::vector<std::optional<int>> convertTokensToIds(const std::vector<std::string> &tokens) const {
        std::vector<std::optional<int>> ids;
        ids.reserve(tokens.size());
        for (const auto &token : tokens) ids.push_back(convertTokenToId(token));
        return ids;
    }
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
    std::vector<std::optional<std::string>> convertIdsToTokens(const std::vector<int> &ids) const {
        std::vector<std::optional<std::string>> tokens;
        tokens.reserve(ids.size());
        for (int id : ids) tokens.push_back(convertIdToToken(id));
        return tokens;
    }

    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<int> bosTokenId() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<int> eosTokenId() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    virtual std::optional<int> unknownTokenId() const = 0;
    /// Whether runs of consecutive unknown tokens collapse into one.
    virtual bool fuseUnknownTokens() const = 0;
};

} // namespace ventrix
