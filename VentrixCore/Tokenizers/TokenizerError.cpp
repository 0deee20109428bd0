/*
 * Turns a failure kind and its payload into the user-facing message. The constructor computes
 * describe first and hands it to std::runtime_error, so what() returns it, while kind() and
 * payload() keep the raw parts for callers that branch on the case.
 */
#include "VentrixCore/Tokenizers/TokenizerError.h"

namespace ventrix {

TokenizerError::TokenizerError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string TokenizerError::describe(Kind kind, const std::string &payload) {
    switch (kind) {
    case Kind::unsupportedTokenizer:
        return "The tokenizer type '" + payload + "' is not supported.";
    case Kind::tooLong:
        return "Input is too long: " + payload;
    case Kind::mismatchedConfig:
        return "Tokenizer configuration mismatch: " + payload;
    case Kind::missingConfig:
        return "Tokenizer configuration is missing.";
    case Kind::missingTokenizerClassInConfig:
        return "The tokenizer class is not specified in the configuration.";
    case Kind::missingVocab:
        return "Vocabulary file is missing from the tokenizer configuration.";
    case Kind::malformedVocab:
        return "The vocabulary file is malformed or corrupted.";
    case Kind::invalidTokenizerData:
        // For this kind the payload is the entire message, with no added wording.
        return payload;
    case Kind::patternTimedOut:
        return "The tokenizer could not process this text: its pattern " + payload +
               " took too long. The tokenizer files may be damaged; download the model again.";
    case Kind::tokenWithoutId:
        return "The tokenizer has no id for the token '" + payload +
               "' and no unknown token to stand in for it. The tokenizer files may be damaged; download the model "
               "again.";
    }
    // Reached only for a Kind value outside the listed enumerators, such as one cast from an
    // integer.
    return "The tokenizer failed.";
}

} // namespace ventrix
