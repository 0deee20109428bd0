#pragma once

#include <stdexcept>
#include <string>

namespace ventrix {

/// Failure of the tokenizer subsystem; what() is the user-facing message.
class TokenizerError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedTokenizer,          ///< payload: the class name
        tooLong,                       ///< payload: a text
        mismatchedConfig,              ///< payload: a text
        missingConfig,
        missingTokenizerClassInConfig,
        missingVocab,
        malformedVocab,
        /// Tokenizer data that cannot be built into a pipeline; the payload is the whole message
        /// (such as "Unsupported Decoder type: Foo").
        invalidTokenizerData,
        /// A pattern of the tokenizer data ran past its time or memory limit on the given text.
        patternTimedOut,               ///< payload: the pattern
        /// A token has no id and the tokenizer has no unknown token to stand in for it.
        tokenWithoutId,                ///< payload: the token
    };

    TokenizerError(Kind kind, std::string payload = {});

    static TokenizerError unsupportedTokenizer(const std::string &name) { return {Kind::unsupportedTokenizer, name}; }
    static TokenizerError tooLong(const std::string &text) { return {Kind::tooLong, text}; }
    static TokenizerError mismatchedConfig(const std::string &text) { return {Kind::mismatchedConfig, text}; }
    static TokenizerError missingConfig() { return {Kind::missingConfig}; }
    static TokenizerError missingTokenizerClassInConfig() { return {Kind::missingTokenizerClassInConfig}; }
    static TokenizerError missingVocab() { return {Kind::missingVocab}; }
    static TokenizerError malformedVocab() { return {Kind::malformedVocab}; }
    static TokenizerError invalidTokenizerData(const std::string &message) {
        return {Kind::invalidTokenizerData, message};
    }
    static TokenizerError patternTimedOut(const std::string &pattern) { return {Kind::patternTimedOut, pattern}; }
    static TokenizerError tokenWithoutId(const std::string &token) { return {Kind::tokenWithoutId, token}; }

    Kind kind() const { return kind_; }
    const std::string &payload() const { return payload_; }

    /// The user-facing message of a case with its payload.
    static std::string describe(Kind kind, const std::string &payload);

private:
    Kind kind_;
    std::string payload_;
};

} // namespace ventrix
