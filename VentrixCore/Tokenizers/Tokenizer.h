#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// A complete tokenizer: text to token strings and ids, and ids back to text. Immutable once built;
/// one tokenizer may serve several threads at once.
class Tokenizer {
public:
    virtual ~Tokenizer() = default;

    virtual std::vector<std::string> tokenize(std::string_view text) const = 0;
    std::vector<int> encode(std::string_view text) const { return encode(text, true); }
    /// Throws TokenizerError when a pattern of the tokenizer data runs too long on the text, or a
    /// token has no id.
    virtual std::vector<int> encode(std::string_view text, bool addSpecialTokens) const = 0;
    std::string decode(const std::vector<int> &tokens) const { return decode(tokens, false); }
    virtual std::string decode(const std::vector<int> &tokens, bool skipSpecialTokens) const = 0;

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
};

} // namespace ventrix
