#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace murmelo {

/// The ids of the decoder's special tokens, looked up once in the vocabulary (fallback ids where
/// it lacks one). Ids below specialTokenBegin are text; timestamps start at timeTokenBegin.
struct SpecialTokens {
    int64_t endToken = 50257;
    int64_t englishToken = 50259;
    int64_t noSpeechToken = 50362;
    int64_t noTimestampsToken = 50363;
    int64_t specialTokenBegin = 50257;
    int64_t startOfPreviousToken = 50361;
    int64_t startOfTranscriptToken = 50258;
    int64_t timeTokenBegin = 50364;
    int64_t transcribeToken = 50359;
    int64_t translateToken = 50358;
    int64_t whitespaceToken = 220;

    bool operator==(const SpecialTokens &) const = default;
};

/// Words of a token sequence: each word's text (with the blank before it, if any) and its token ids.
struct WordSplit {
    std::vector<std::string> words;
    std::vector<std::vector<int64_t>> wordTokens;
};

/// What the decoding stages need of the tokenizer.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;

    virtual std::vector<int64_t> encode(const std::string &text) const = 0;
    /// The text of the ids, special tokens included.
    virtual std::string decode(std::span<const int64_t> tokens) const = 0;
    virtual std::optional<int64_t> tokenToId(const std::string &token) const = 0;
    virtual std::optional<std::string> idToToken(int64_t id) const = 0;
    virtual const SpecialTokens &specialTokens() const = 0;
    virtual const std::set<int64_t> &allLanguageTokens() const = 0;
    virtual WordSplit splitIntoWords(std::span<const int64_t> tokens) const = 0;
};

} // namespace murmelo
