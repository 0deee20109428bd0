#pragma once

#include "VentrixCore/Tokenizers/TokenTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ventrix {

/// The entry of each id in a token table, for decoding, which looks up every id: a plain array when
/// the ids are compact (as in every real vocabulary), a hash map otherwise.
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
        if (useDense_) dense_.assign(static_cast<std::size_t>(largest + 1), TokenTable::absent);
        for (std::size_t entry = 0; entry < tokens.size(); ++entry) {
            int32_t id = tokens.value(static_cast<int32_t>(entry));
            if (id == TokenTable::absent) continue;
            if (useDense_) {
                int32_t &slot = dense_[static_cast<std::size_t>(id)];
                if (slot == TokenTable::absent) slot = static_cast<int32_t>(entry);
            } else {
                sparse_.try_emplace(id, static_cast<int32_t>(entry));
            }
        }
    }

    /// The entry of `id` in the table the index was built from, or TokenTable::absent.
    int32_t entryOf(int id) const {
        if (useDense_) {
            if (id < 0 || static_cast<std::size_t>(id) >= dense_.size()) return TokenTable::absent;
            return dense_[static_cast<std::size_t>(id)];
        }
        auto it = sparse_.find(id);
        return it == sparse_.end() ? TokenTable::absent : it->second;
    }
    /// The text of `id` in `tokens`, the table the index was built from.
    std::optional<std::string> text(const TokenTable &tokens, int id) const {
        int32_t entry = entryOf(id);
        if (entry == TokenTable::absent) return std::nullopt;
        return std::string(tokens.text(entry));
    }

private:
    bool useDense_ = true;
    std::vector<int32_t> dense_;
    std::unordered_map<int, int32_t> sparse_;
};

} // namespace ventrix
