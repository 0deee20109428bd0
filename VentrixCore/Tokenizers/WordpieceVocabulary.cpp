/*
 * Stores and finds WordPiece ids under NFC keys, so canonically equivalent spellings of a token
 * share one entry.
 */
#include "VentrixCore/Tokenizers/WordpieceVocabulary.h"

#include "VentrixCore/Tokenizers/Utf8Text.h"

namespace ventrix {

void WordpieceVocabulary::set(std::string_view token, int id) { entries_[Utf8Text::nfc(token)] = id; }

std::optional<int> WordpieceVocabulary::find(std::string_view token) const {
    bool ascii = true;
    for (unsigned char c : token)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    // ASCII text is already in NFC, so it is looked up directly without a normalized copy.
    auto it = ascii ? entries_.find(token) : entries_.find(Utf8Text::nfc(token));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

} // namespace ventrix
