/*
 * Splits a single word into WordPiece tokens, backed by a vocabulary whose keys are compared after
 * NFC normalization. WordpieceVocabulary stores and looks up ids by composed text.
 * WordpieceTokenizer holds a shared pointer to a vocabulary and asks it about each candidate
 * piece, appending either the pieces it finds or the unknown token.
 */
#include "VentrixCore/Tokenizers/BertWordSplitting.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

// ASCII text is already in composed form, so only non-ASCII keys pay for NFC normalization. find
// does the same, so a decomposed spelling still matches a composed key.
void WordpieceVocabulary::set(std::string_view token, int id) {
    if (Utf8Text::isASCII(token)) entries_.assign(token, id);
    else entries_.assign(Utf8Text::nfc(token), id);
}

std::optional<int> WordpieceVocabulary::find(std::string_view token) const {
    int32_t entry = Utf8Text::isASCII(token) ? entries_.find(token) : entries_.find(Utf8Text::nfc(token));
    if (entry == TokenTable::absent) return std::nullopt;
    return entries_.value(entry);
}

WordpieceTokenizer::WordpieceTokenizer(std::string unkToken, int maxInputCharsPerWord,
                                       std::shared_ptr<const WordpieceVocabulary> vocab)
    : unkToken_(std::move(unkToken)), maxInputCharsPerWord_(maxInputCharsPerWord), vocab_(std::move(vocab)) {}

void WordpieceTokenizer::tokenize(std::string_view word, std::vector<std::string> &pieces) const {
    // Kept per thread so repeated calls reuse the buffer without a lock; it holds count + 1
    // offsets, the last being the end of the word.
    thread_local std::vector<std::size_t> boundaries;
    Utf8Text::scalarBoundaries(word, boundaries);
    const std::size_t count = boundaries.size() - 1;
    // The length limit is checked before the empty case and counts code points, not bytes.
    if (count > static_cast<std::size_t>(maxInputCharsPerWord_)) {
        pieces.push_back(unkToken_);
        return;
    }
    if (count == 0) return;
    // Pieces that were already in the caller's vector stay; only this word's pieces are undone on
    // failure.
    const std::size_t firstNew = pieces.size();
    std::string candidate;
    std::size_t start = 0;
    while (start < count) {
        std::size_t end = count;
        bool found = false;
        // Tries the longest span first. With vocabulary {"un", "##aff", "##able"}, "unaffable"
        // yields "un", then "##aff" from offset 2, then "##able" from offset 5.
        for (; end > start; --end) {
            candidate.clear();
            if (start > 0) candidate = "##";
            candidate.append(word, boundaries[start], boundaries[end] - boundaries[start]);
            if (vocab_->find(candidate)) {
                found = true;
                break;
            }
        }
        if (!found) {
            // Pieces found so far are dropped: the whole word is unknown.
            pieces.resize(firstNew);
            pieces.push_back(unkToken_);
            return;
        }
        pieces.push_back(candidate);
        start = end;
    }
}

std::vector<std::string> WordpieceTokenizer::tokenize(std::string_view word) const {
    std::vector<std::string> pieces;
    tokenize(word, pieces);
    return pieces;
}

} // namespace ventrix
