#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ventrix {

/// Token texts by id for decoding, which looks up every id: a plain array when the ids are
/// compact (as in every real vocabulary), a hash map otherwise.
class IdToTokenTable {
public:
    /// Builds from (text, id) pairs; when several texts share an id, the first one is kept.
    template <typename Pairs> void build(const Pairs &textToId) {
        dense_.clear();
        present_.clear();
        sparse_.clear();
        long long largest = -1;
        bool negative = false;
        for (const auto &[text, id] : textToId) {
            if (id < 0) negative = true;
            if (id > largest) largest = id;
        }
        const auto count = static_cast<long long>(textToId.size());
        if (!negative && largest < 2 * count + 1024) {
            dense_.resize(static_cast<std::size_t>(largest + 1));
            present_.assign(static_cast<std::size_t>(largest + 1), false);
            for (const auto &[text, id] : textToId) {
                if (present_[static_cast<std::size_t>(id)]) continue;
                dense_[static_cast<std::size_t>(id)] = text;
                present_[static_cast<std::size_t>(id)] = true;
            }
            useDense_ = true;
        } else {
            for (const auto &[text, id] : textToId) sparse_.emplace(static_cast<int>(id), text);
            useDense_ = false;
        }
    }

    const std::string *find(int id) const {
        if (useDense_) {
            if (id < 0 || static_cast<std::size_t>(id) >= dense_.size() || !present_[static_cast<std::size_t>(id)])
                return nullptr;
            return &dense_[static_cast<std::size_t>(id)];
        }
        auto it = sparse_.find(id);
        return it == sparse_.end() ? nullptr : &it->second;
    }
    std::optional<std::string> operator[](int id) const {
        const std::string *text = find(id);
        if (!text) return std::nullopt;
        return *text;
    }

private:
    bool useDense_ = true;
    std::vector<std::string> dense_;
    std::vector<bool> present_;
    std::unordered_map<int, std::string> sparse_;
};

} // namespace ventrix
