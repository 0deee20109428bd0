/*
 * A value type that holds a shared, const Tokenizer and forwards each call to it by dereferencing
 * `impl`. The one-argument encode and decode reach Tokenizer's non-virtual overloads, which supply
 * the default flags. Copies share one tokenizer rather than duplicating it.
 */
#pragma once

#include "VentrixCore/Tokenizers/Tokenizer.h"

#include <memory>

namespace ventrix {

/// The tokenizer handle the speech engine holds: forwards every operation, unchanged, to the
/// wrapped tokenizer. It has no state of its own, so copies may be used from several threads.
struct TokenizerWrapper {
    // Must be non-null before any method is called, because every method dereferences it without a
    // check.
    std::shared_ptr<const Tokenizer> impl;

    std::vector<std::string> tokenize(std::string_view text) const { return impl->tokenize(text); }
    // Goes through the base overload, which passes addSpecialTokens as true.
    std::vector<int> encode(std::string_view text) const { return impl->encode(text); }
    std::vector<int> encode(std::string_view text, bool addSpecialTokens) const {
        return impl->encode(text, addSpecialTokens);
    }
    // Goes through the base overload, which passes skipSpecialTokens as false.
    std::string decode(const std::vector<int> &tokens) const { return impl->decode(tokens); }
    std::string decode(const std::vector<int> &tokens, bool skipSpecialTokens) const {
        return impl->decode(tokens, skipSpecialTokens);
    }
    std::optional<int> convertTokenToId(std::string_view token) const { return impl->convertTokenToId(token); }
    // Runs the base class loop, which makes one virtual call per token and keeps the input order
    // and length.
    std::vector<std::optional<int>> convertTokensToIds(const std::vector<std::string> &tokens) const {
        return impl->convertTokensToIds(tokens);
    }
    std::optional<std::string> convertIdToToken(int id) const { return impl->convertIdToToken(id); }
    std::vector<std::optional<std::string>> convertIdsToTokens(const std::vector<int> &ids) const {
        return impl->convertIdsToTokens(ids);
    }
    std::optional<std::string> bosToken() const { return impl->bosToken(); }
    std::optional<int> bosTokenId() const { return impl->bosTokenId(); }
    std::optional<std::string> eosToken() const { return impl->eosToken(); }
    std::optional<int> eosTokenId() const { return impl->eosTokenId(); }
    std::optional<std::string> unknownToken() const { return impl->unknownToken(); }
    std::optional<int> unknownTokenId() const { return impl->unknownTokenId(); }
};

} // namespace ventrix
