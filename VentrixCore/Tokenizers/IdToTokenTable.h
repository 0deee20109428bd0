#pragma once

#include "VentrixCore/Tokenizers/TokenTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ventrix {

/// Where each id's text lies in a token table, for decoding, which looks up every id: a plain
/// array when the ids are compact (as in every real vocabulary), a hash map otherwise. It keeps
/// the text's place itself rather than the table entry, so a look-up touches the array and the
/// text and nothing between them.
class IdToTokenTable {
public:
    /// Indexes the entries of `tokens` that have an id; when several texts share an id, the one
    /// added first is kept.
    void build(const TokenTable &tokens) {
        dense_.clear();
        sparse_.clear();
        long long largest = -1;
        long long count = 0;
        bool negative = false;
        for (std::size_t entry = 0; entry < tokens.size(); ++entry) {
            int32_t id = tokens.value(static_cast<int32_t>(entry));
            if (id == TokenTable::absent) continue;
            ++count;
            if (id < 0) negative = true;
            if (id > largest) largest = id;
        }
        useDense_ = !negative && largest < 2 * count + 1024;
        if (useDense_) dense_.assign(static_cast<std::size_t>(largest + 1), missing);
        for (std::size_t entry = 0; entry < tokens.size(); ++entry) {
            int32_t id = tokens.value(static_cast<int32_t>(entry));
            if (id == TokenTable::absent) continue;
            TokenTable::Span span = tokens.span(static_cast<int32_t>(entry));
            if (useDense_) {
                TokenTable::Span &slot = dense_[static_cast<std::size_t>(id)];
                if (isMissing(slot)) slot = span;
            } else {
                sparse_.try_emplace(id, span);
            }
        }
    }

    /// The text of `id` in `tokens`, the table the index was built from.
    std::optional<std::string> text(const TokenTable &tokens, int id) const {
        if (useDense_) {
            if (id < 0 || static_cast<std::size_t>(id) >= dense_.size()) return std::nullopt;
            const TokenTable::Span &span = dense_[static_cast<std::size_t>(id)];
            if (isMissing(span)) return std::nullopt;
            return std::string(tokens.text(span));
        }
        auto it = sparse_.find(id);
        if (it == sparse_.end()) return std::nullopt;
        return std::string(tokens.text(it->second));
    }

private:
    /// No text has this place: the table keeps every text's end within 32 bits.
    static constexpr TokenTable::Span missing{UINT32_MAX, UINT32_MAX};
    static bool isMissing(const TokenTable::Span &span) {
        return span.offset == missing.offset && span.length == missing.length;
    }

    bool useDense_ = true;
    std::vector<TokenTable::Span> dense_;
    std::unordered_map<int, TokenTable::Span> sparse_;
};

} // namespace ventrix
