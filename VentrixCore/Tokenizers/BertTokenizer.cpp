/*
 * Builds a WordPiece tokenizer. The constructor fills a shared vocabulary from prebuilt tables or
 * from the "model.vocab" dictionary, then from the data's added tokens, then from the caller's
 * added tokens, each later set overriding earlier ids. It then creates a basic word splitter and a
 * WordPiece splitter that uses "[UNK]". tokenize spaces out Chinese characters, splits the text
 * into words, and cuts each word into word pieces.
 */
#include "VentrixCore/Tokenizers/BertTokenizer.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/Normalizer.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

BertTokenizer::BertTokenizer(const Config &tokenizerConfig, const Config &tokenizerData,
                             const std::unordered_map<std::string, int> &addedTokens,
                             const TokenizerModelTables *tables) {
    const bool vocabularyRead = tables && tables->vocabulary;
    const Config &vocabConfig = ConfigReader::member(ConfigReader::member(tokenizerData, "model"), "vocab");
    // The dictionary is required only when the tables lack a vocabulary.
    if (!vocabularyRead && !ConfigReader::isDictionary(vocabConfig)) throw TokenizerError::missingVocab();
    // Defaults: Chinese spacing on, fusing off, lower-casing on.
    tokenizeChineseChars_ =
        ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "handleChineseChars")).value_or(true);
    // Read only as plain strings; any other form leaves the token empty.
    eosToken_ = ConfigReader::string(ConfigReader::member(tokenizerConfig, "eosToken"));
    bosToken_ = ConfigReader::string(ConfigReader::member(tokenizerConfig, "bosToken"));
    fuseUnknownTokens_ = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "fuseUnk")).value_or(false);
    bool doLowerCase = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "doLowerCase")).value_or(true);

    vocab_ = std::make_shared<WordpieceVocabulary>();
    if (vocabularyRead) {
        const TokenTable &read = *tables->vocabulary;
        vocab_->reserve(read.size());
        for (std::size_t entry = 0; entry < read.size(); ++entry)
            vocab_->set(read.text(static_cast<int32_t>(entry)), read.value(static_cast<int32_t>(entry)));
    } else {
        ConfigReader::forEachEntry(vocabConfig, [&](const std::string &text, const Config &value) {
            if (auto id = ConfigReader::integer(value)) vocab_->set(text, static_cast<int>(*id));
        });
    }
    if (const auto *added = ConfigReader::array(ConfigReader::member(tokenizerData, "addedTokens"))) {
        for (const Config &element : *added) {
            auto id = ConfigReader::integer(ConfigReader::member(element, "id"));
            auto content = ConfigReader::string(ConfigReader::member(element, "content"));
            if (id && content) vocab_->set(*content, static_cast<int>(*id));
        }
    }
    for (const auto &[text, id] : addedTokens) vocab_->set(text, id);
    // Built after every set, so the reverse table reflects the final ids.
    idsToTokens_.build(vocab_->entries());

    basicTokenizer_ = std::make_unique<BasicTokenizer>(doLowerCase);
    wordpieceTokenizer_ = std::make_unique<WordpieceTokenizer>("[UNK]", 100, vocab_);
    // Ids are set only when the token text is in the vocabulary.
    if (bosToken_) bosTokenId_ = vocab_->find(*bosToken_);
    if (eosToken_) eosTokenId_ = vocab_->find(*eosToken_);
}

// "ab中c" becomes "ab 中 c", so the word splitter makes the character a word of its own.
std::string BertTokenizer::spaceChineseCharacters(std::string_view text) const {
    if (!tokenizeChineseChars_) return std::string(text);
    thread_local std::vector<std::size_t> boundaries;
    Utf8Text::scalarBoundaries(text, boundaries);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        std::string_view character = text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        if (BertNormalizer::isChineseCharacter(Utf8Text::firstScalar(character))) {
            out.push_back(' ');
            out += character;
            out.push_back(' ');
        } else {
            out += character;
        }
    }
    return out;
}

void BertTokenizer::tokenize(std::string_view text, std::vector<std::string> &tokens) const {
    std::vector<std::string> words;
    basicTokenizer_->tokenize(spaceChineseCharacters(text), words);
    for (const auto &word : words) wordpieceTokenizer_->tokenize(word, tokens);
}

std::optional<int> BertTokenizer::convertTokenToId(std::string_view token) const {
    // An unknown token falls back to the id of "[UNK]", which may itself be absent.
    if (auto id = vocab_->find(token)) return id;
    return vocab_->find(wordpieceTokenizer_->unkToken());
}

std::optional<std::string> BertTokenizer::convertIdToToken(int id) const {
    return idsToTokens_.text(vocab_->entries(), id);
}

} // namespace ventrix
