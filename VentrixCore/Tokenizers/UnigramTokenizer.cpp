/*
 * Builds a Unigram model from tokenizer data and cuts text with it. The constructor reads scored
 * pieces, either from prebuilt tables or from the model's vocab array. It then sets the unknown
 * piece, fills the token-to-id table, and inserts every piece into the byte trie under its
 * vocabulary index. tokenize walks each code-point position, adds every trie match as a lattice
 * node with an unknown fallback, and follows the path lattice.viterbi() returns, merging runs of
 * unknown pieces.
 */
#include "VentrixCore/Tokenizers/UnigramTokenizer.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenLattice.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <algorithm>

namespace ventrix {

UnigramTokenizer::UnigramTokenizer(const Config &tokenizerConfig, const Config &tokenizerData,
                                   const std::unordered_map<std::string, int> &, const TokenizerModelTables *tables) {
    const Config &model = ConfigReader::member(tokenizerData, "model");
    if (tables && tables->scoredVocabulary) {
        vocab_ = *tables->scoredVocabulary;
    } else {
        const auto *entries = ConfigReader::array(ConfigReader::member(model, "vocab"));
        if (!entries) throw TokenizerError::missingVocab();
        vocab_.reserve(entries->size());
        for (const Config &entry : *entries) {
            const auto *parts = ConfigReader::array(entry);
            // Each vocab entry is an array whose first element is the text and whose last is the
            // score; a non-array or empty entry is rejected.
            if (!parts || parts->empty()) throw TokenizerError::malformedVocab();
            auto text = ConfigReader::string(parts->front());
            auto score = ConfigReader::number(parts->back());
            if (!text || !score) throw TokenizerError::malformedVocab();
            vocab_.push_back({*text, static_cast<double>(*score)});
        }
    }
    // The unknown piece below scores 10 under the lowest vocabulary score; for example, a lowest
    // score of -12.5 gives it -22.5.
    for (const auto &piece : vocab_) minScore_ = std::min(minScore_, piece.score);

    // unkId must index into vocab_, so an empty vocabulary always fails here.
    auto unknownId = model["unkId"].integerValue();
    if (!unknownId || *unknownId < 0 || *unknownId >= static_cast<std::int64_t>(vocab_.size()))
        throw TokenizerError::malformedVocab();
    unknownTokenId_ = static_cast<int>(*unknownId);
    unknownPiece_ = {vocab_[static_cast<std::size_t>(*unknownId)].token, minScore_ - 10.0};

    tokensToIds_.reserve(vocab_.size(), 0);
    for (std::size_t i = 0; i < vocab_.size(); ++i) {
        // intern gives the table entry for the text; if that entry already holds a value, the same
        // text appears twice in the vocabulary, and the constructor throws instead of letting one
        // id shadow the other.
        int32_t entry = tokensToIds_.intern(vocab_[i].token);
        if (tokensToIds_.value(entry) != TokenTable::absent)
            throw TokenizerError::invalidTokenizerData("Duplicate values for key: '" + vocab_[i].token + "'");
        tokensToIds_.setValue(entry, static_cast<int32_t>(i));
    }
    auto idOf = [this](std::string_view text) -> std::optional<int> {
        int32_t entry = tokensToIds_.find(text);
        if (entry == TokenTable::absent) return std::nullopt;
        return tokensToIds_.value(entry);
    };
    // The begin token is a single space; it gets an id only if the vocabulary holds " " itself.
    bosTokenId_ = idOf(" ");
    eosToken_ = ConfigReader::string(ConfigReader::member(tokenizerConfig, "eosToken"));
    // The end token's id is set only when the configuration names one and the vocabulary contains
    // it.
    if (eosToken_) eosTokenId_ = idOf(*eosToken_);

    // Trie values are vocabulary indices, which the tokenize visitor uses to read each match's
    // score.
    for (std::size_t i = 0; i < vocab_.size(); ++i) trie_.insert(vocab_[i].token, static_cast<int32_t>(i));
}

void UnigramTokenizer::tokenize(std::string_view text, std::vector<std::string> &tokens) const {
    if (text.empty()) return;
    std::vector<std::size_t> offsets;
    Utf8Text::scalarBoundaries(text, offsets);
    // Character index of each byte offset that is a character boundary, -1 elsewhere.
    std::vector<int> characterAt(text.size() + 1, -1);
    for (std::size_t i = 0; i < offsets.size(); ++i) characterAt[offsets[i]] = static_cast<int>(i);
    // count is the number of code points, since offsets holds one more entry than that (the end
    // offset).
    const int count = static_cast<int>(offsets.size()) - 1;
    const int unknownId = unknownTokenId_.value_or(0);

    TokenLattice lattice(text, offsets, bosTokenId_.value_or(0), eosTokenId_.value_or(0));
    // For "ab" with pieces "a" and "ab" but no "b": position 0 gets nodes of length 1 and 2, and
    // position 1 gets only the unknown node of length 1.
    for (int position = 0; position < count; ++position) {
        bool hasSingleCharacter = false;
        trie_.commonPrefixSearch(
            text, offsets[position], [&](std::size_t offset) { return characterAt[offset] >= 0; },
            [&](std::size_t endOffset, int32_t id) {
                // characterAt turns the match's end byte offset into a character index, so length
                // is counted in code points, not bytes.
                int length = characterAt[endOffset] - position;
                lattice.insert(position, length, vocab_[static_cast<std::size_t>(id)].score, id);
                if (length == 1) hasSingleCharacter = true;
            });
        // The unknown node is added only when no single-character piece starts here, so each
        // position still has a one-character step even if every match is longer.
        if (!hasSingleCharacter) lattice.insert(position, 1, unknownPiece_.score, unknownId);
    }
    // Pieces in a row that stand for the unknown id become one token holding all their text: the
    // model receives one unknown id for the run, and the token still shows what was not known.
    bool previousUnknown = false;
    // A node counts as unknown by its id, so consecutive unknown nodes append their text to the
    // previous token instead of starting a new one.
    for (int index : lattice.viterbi()) {
        const auto &node = lattice.node(index);
        bool unknown = node.tokenId == unknownId;
        if (unknown && previousUnknown) tokens.back() += lattice.piece(node);
        else tokens.emplace_back(lattice.piece(node));
        previousUnknown = unknown;
    }
}

std::optional<int> UnigramTokenizer::convertTokenToId(std::string_view token) const {
    int32_t entry = tokensToIds_.find(token);
    if (entry != TokenTable::absent) return tokensToIds_.value(entry);
    // A token not in the table maps to the unknown id rather than to nullopt.
    return unknownTokenId_;
}

std::optional<std::string> UnigramTokenizer::convertIdToToken(int id) const {
    // Ids outside the vocabulary, negative ones included, give nullopt.
    if (id < 0 || id >= static_cast<int>(vocab_.size())) return std::nullopt;
    return vocab_[static_cast<std::size_t>(id)].token;
}

} // namespace ventrix
