#include "Murmelo/Decoding/WhisperTokenizerWrapper.h"

#include "Murmelo/Decoding/LanguageConstants.h"
#include "platform/text/LanguageRecognizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>

namespace murmelo {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Blanks and tabs at both ends removed.
std::string_view trimBlanksAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Exactly one scalar, of a Unicode punctuation category.
bool isSinglePunctuation(std::string_view text) {
    if (text.empty()) return false;
    int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const uint8_t *>(text.data()), offset, int32_t(text.size()), scalar);
    return scalar >= 0 && size_t(offset) == text.size() && u_ispunct(scalar);
}

} // namespace

WhisperTokenizerWrapper::WhisperTokenizerWrapper(std::shared_ptr<const CoreTokenizer> tokenizer,
                                                 std::optional<std::filesystem::path> tokenizerFolder)
    : tokenizer_(std::move(tokenizer)), tokenizerFolder_(std::move(tokenizerFolder)) {
    // A vocabulary that lacks one of these texts answers with its unknown-token id instead of
    // nothing (older tokenizer files carry no timestamp tokens, and a byte-level vocabulary stores
    // the blank as another text). Taking that id would make every end of text a timestamp, so an
    // answer whose token is not the asked text counts as missing.
    auto lookup = [&](const std::string &text, int64_t fallback) {
        const auto id = tokenToId(text);
        if (!id || idToToken(*id) != text) return fallback;
        return *id;
    };
    specialTokens_.endToken = lookup("<|endoftext|>", 50257);
    specialTokens_.englishToken = lookup("<|en|>", 50259);
    specialTokens_.noSpeechToken = lookup("<|nospeech|>", 50362);
    specialTokens_.noTimestampsToken = lookup("<|notimestamps|>", 50363);
    specialTokens_.specialTokenBegin = lookup("<|endoftext|>", 50257);
    specialTokens_.startOfPreviousToken = lookup("<|startofprev|>", 50361);
    specialTokens_.startOfTranscriptToken = lookup("<|startoftranscript|>", 50258);
    specialTokens_.timeTokenBegin = lookup("<|0.00|>", 50364);
    specialTokens_.transcribeToken = lookup("<|transcribe|>", 50359);
    specialTokens_.translateToken = lookup("<|translate|>", 50358);
    specialTokens_.whitespaceToken = lookup(" ", 220);
    for (const auto &[name, code] : Constants::languages()) {
        const auto id = tokenToId("<|" + code + "|>");
        if (id && *id > specialTokens_.specialTokenBegin) allLanguageTokens_.insert(*id);
    }
}

std::vector<int64_t> WhisperTokenizerWrapper::encode(const std::string &text) const { return tokenizer_->encode(text); }

std::string WhisperTokenizerWrapper::decode(std::span<const int64_t> tokens) const { return tokenizer_->decode(tokens); }

std::optional<int64_t> WhisperTokenizerWrapper::tokenToId(const std::string &token) const {
    return tokenizer_->convertTokenToId(token);
}

std::optional<std::string> WhisperTokenizerWrapper::idToToken(int64_t id) const {
    return tokenizer_->convertIdToToken(id);
}

WordSplit WhisperTokenizerWrapper::splitIntoWords(std::span<const int64_t> tokens) const {
    std::vector<int64_t> textTokens;
    for (int64_t token : tokens) {
        if (token < specialTokens_.specialTokenBegin) textTokens.push_back(token);
    }
    const auto language = platform::text::LanguageRecognizer::dominantLanguage(decode(textTokens));
    static const std::array<std::string_view, 6> withoutBlanks = {"zh", "ja", "th", "lo", "my", "yue"};
    if (language) {
        const std::string_view code = std::string_view(*language).substr(0, language->find_first_of("-_"));
        for (auto candidate : withoutBlanks) {
            if (code == candidate) return splitTokensOnUnicode(tokens);
        }
    }
    return splitTokensOnSpaces(tokens);
}

WordSplit WhisperTokenizerWrapper::splitTokensOnUnicode(std::span<const int64_t> tokens) const {
    WordSplit split;
    const std::string full = decode(tokens);
    std::vector<int64_t> group;
    size_t closedBytes = 0; // bytes of the words already closed: where the group starts in `full`
    for (size_t index = 0; index < tokens.size(); ++index) {
        group.push_back(tokens[index]);
        std::string text = decode(group);
        const auto replacement = text.find(kReplacementCharacter);
        const bool complete = replacement == std::string::npos;
        // A replacement character that the whole text shows at the same place is part of the text,
        // unless it comes from the last token: an incomplete character at the very end decodes the
        // same way, and it is dropped rather than made into a word.
        const bool genuine = !complete && index + 1 < tokens.size() &&
                             full.compare(closedBytes + replacement, kReplacementCharacter.size(),
                                          kReplacementCharacter) == 0;
        if (complete || genuine) {
            closedBytes += text.size();
            split.words.push_back(std::move(text));
            split.wordTokens.push_back(std::move(group));
            group.clear();
        }
    }
    return split;
}

WordSplit WhisperTokenizerWrapper::splitTokensOnSpaces(std::span<const int64_t> tokens) const {
    const WordSplit pieces = splitTokensOnUnicode(tokens);
    WordSplit split;
    for (size_t i = 0; i < pieces.words.size(); ++i) {
        const auto &text = pieces.words[i];
        const auto &ids = pieces.wordTokens[i];
        const bool special = !ids.empty() && ids.front() >= specialTokens_.specialTokenBegin;
        const bool startsWithBlank = !text.empty() && text.front() == ' ';
        const bool punctuation = isSinglePunctuation(trimBlanksAndTabs(text));
        if (split.words.empty() || special || startsWithBlank || punctuation) {
            split.words.push_back(text);
            split.wordTokens.push_back(ids);
        } else {
            split.words.back() += text;
            split.wordTokens.back().insert(split.wordTokens.back().end(), ids.begin(), ids.end());
        }
    }
    return split;
}

} // namespace murmelo
