#pragma once

#include "VentrixCore/Tokenizers/IdToTokenTable.h"
#include "VentrixCore/Tokenizers/TokenTable.h"
#include "VentrixCore/Tokenizers/TokenizerModelTables.h"
#include "VentrixCore/Tokenizers/TokenizingModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ventrix {

class Config;

/// Byte-pair encoding: a piece is cut into code points, and adjacent symbols are merged in the order
/// of a ranked list of merges (always the lowest-ranked pair present, every occurrence of it left
/// to right, until no ranked pair is left). Token texts compare by exact code units.
class BPETokenizer : public TokenizingModel {
public:
    /// Everything the model keeps from the tokenizer files, already read from them.
    struct Definition {
        TokenTable vocab; ///< token text to id, added tokens included (they win)
        std::optional<std::string> bosToken;
        std::optional<std::string> eosToken;
        std::optional<std::string> unknownToken;
        bool fuseUnknownTokens = false;
    };

    /// `merges` in rank order.
    BPETokenizer(Definition definition, const MergeList &merges);

    /// Builds the model from the tokenizer configuration and data (with the added tokens, text to
    /// id); the vocabulary and merges come from `tables` when it holds them. Throws TokenizerError.
    static std::shared_ptr<BPETokenizer> make(const Config &tokenizerConfig, const Config &tokenizerData,
                                              const std::unordered_map<std::string, int> &addedTokens,
                                              const TokenizerModelTables *tables = nullptr);

    /// The merge loop for one piece: the final symbols joined by one blank.
    std::string bpe(std::string_view token) const;
    /// One token per UTF-8 byte of the piece, written "<0xHH>".
    static void byteFallback(std::string_view piece, std::vector<std::string> &tokens);

    using TokenizingModel::tokenize;
    void tokenize(std::string_view text, std::vector<std::string> &tokens) const override;
    std::optional<int> convertTokenToId(std::string_view token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    std::optional<std::string> bosToken() const override { return bosToken_; }
    std::optional<int> bosTokenId() const override { return bosTokenId_; }
    std::optional<std::string> eosToken() const override { return eosToken_; }
    std::optional<int> eosTokenId() const override { return eosTokenId_; }
    std::optional<std::string> unknownToken() const override { return unknownToken_; }
    std::optional<int> unknownTokenId() const override { return unknownTokenId_; }
    bool fuseUnknownTokens() const override { return fuseUnknownTokens_; }

private:
    struct Symbol {
        int32_t id;    ///< the symbol's entry in the token table, or -1 for a text it lacks
        int32_t prev;  ///< index of the symbol before, -1 at the start
        int32_t next;  ///< index of the symbol after, -1 at the end
        uint32_t begin;
        uint32_t end;
    };
    struct Merge {
        int32_t rank;
        int32_t merged;
    };
    /// Merge rules by symbol pair: open addressing over one flat array, because looking pairs up
    /// is most of the work of encoding.
    class MergeTable {
    public:
        void reserve(std::size_t merges);
        /// Sets the rule of a pair; a pair listed again takes its later rank.
        void assign(uint64_t key, Merge merge);
        const Merge *find(uint64_t key) const {
            if (slots_.empty()) return nullptr;
            for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
                const Slot &slot = slots_[i];
                if (slot.key == key) return &slot.merge;
                if (slot.key == emptyKey) return nullptr;
            }
        }

    private:
        static constexpr uint64_t emptyKey = ~uint64_t{0};
        struct Slot {
            uint64_t key = emptyKey;
            Merge merge{};
        };
        std::size_t slotOf(uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
        std::vector<Slot> slots_;
        std::size_t used_ = 0;
        std::size_t mask_ = 0;
        int shift_ = 64;
    };

    /// Runs the merge loop; `symbols` holds the live symbols linked in text order from index 0.
    void mergeSymbols(std::vector<Symbol> &symbols) const;
    /// Cuts `text` into its code points as symbols and runs the merge loop over them.
    void mergedSymbols(std::string_view text, std::vector<Symbol> &symbols) const;
    int32_t symbolOf(std::string_view text) const;
    static uint64_t pairKey(int32_t a, int32_t b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
    }

    /// Every vocabulary token with its id, and every other text a merge mentions or makes (without
    /// an id): an entry's index is its symbol, so the merge loop compares integers and a final
    /// symbol's id needs no second look-up.
    TokenTable tokens_;
    IdToTokenTable idsToTokens_;
    std::vector<int32_t> singleScalarSymbols_; ///< the symbol of a one-code-point text, by code point
    MergeTable merges_;

    std::optional<std::string> bosToken_;
    std::optional<int> bosTokenId_;
    std::optional<std::string> eosToken_;
    std::optional<int> eosTokenId_;
    std::optional<std::string> unknownToken_;
    std::optional<int> unknownTokenId_;
    bool fuseUnknownTokens_ = false;
};

} // namespace ventrix
