#pragma once

#include "VentrixCore/Tokenizers/TokenTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventrix {

/// The merges of a byte-pair encoding model in rank order: the texts of both sides of every merge
/// lie one after another in one buffer.
class MergeList {
public:
    void reserve(std::size_t merges, std::size_t textBytes) {
        texts_.reserve(textBytes);
        merges_.reserve(merges);
    }
    void add(std::string_view left, std::string_view right) {
        auto offset = static_cast<uint32_t>(texts_.size());
        texts_.append(left).append(right);
        merges_.push_back({offset, static_cast<uint32_t>(left.size()), static_cast<uint32_t>(right.size())});
    }
    std::size_t size() const { return merges_.size(); }
    std::string_view left(std::size_t index) const {
        const Merge &m = merges_[index];
        return std::string_view(texts_).substr(m.offset, m.leftLength);
    }
    std::string_view right(std::size_t index) const {
        const Merge &m = merges_[index];
        return std::string_view(texts_).substr(m.offset + m.leftLength, m.rightLength);
    }

private:
    struct Merge {
        uint32_t offset;
        uint32_t leftLength;
        uint32_t rightLength;
    };
    std::string texts_;
    std::vector<Merge> merges_;
};

/// The large members of a tokenizer file's model, read straight from the file into the form the
/// models build their tables from. A member that is absent here is read from the model's
/// configuration value instead.
struct TokenizerModelTables {
    struct ScoredPiece {
        std::string token;
        double score;
    };

    /// "vocab" as an object: token text to id (a text given twice keeps its later id).
    std::optional<TokenTable> vocabulary;
    /// "vocab" as a list of [text, score] pairs, in id order.
    std::optional<std::vector<ScoredPiece>> scoredVocabulary;
    /// "merges", as strings "a b" or pairs of strings.
    std::optional<MergeList> merges;
};

} // namespace ventrix
