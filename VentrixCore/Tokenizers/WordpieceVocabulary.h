#pragma once

#include "VentrixCore/Tokenizers/StringIdMap.h"

#include <optional>
#include <string>
#include <string_view>

namespace ventrix {

/// The WordPiece vocabulary: token texts compare by canonical equivalence (a precomposed "é" and
/// "e" + U+0301 are the same token), so keys are held in composed form.
class WordpieceVocabulary {
public:
    void set(std::string_view token, int id);
    std::optional<int> find(std::string_view token) const;
    const StringIdMap &entries() const { return entries_; }

private:
    StringIdMap entries_;
};

} // namespace ventrix
