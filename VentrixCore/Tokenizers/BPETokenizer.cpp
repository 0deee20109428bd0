/*
 * Implements byte-pair encoding over a token table in which each text has an entry index, and that
 * index is the text's symbol. The constructor interns every merge's two parts and its result,
 * stores each pair's rank and result in an open-addressing hash table, and fills a direct table
 * for texts of one code point below 0x3000. mergedSymbols cuts text into code points held as a
 * linked list inside a vector; mergeSymbols then applies the lowest-ranked pairs through a
 * min-heap. tokenize maps the final symbols to tokens and falls back to "<0xHH>" byte tokens for
 * unknown ones. make gathers the vocabulary and merges from configuration or from prebuilt tables.
 */
#include "VentrixCore/Tokenizers/BPETokenizer.h"

#include "VentrixCore/Tokenizers/ConfigReader.h"
#include "VentrixCore/Tokenizers/TokenizerError.h"
#include "VentrixCore/Tokenizers/Utf8Text.h"

#include <algorithm>
#include <cstdio>

namespace ventrix {

namespace {

/// Code points below this get their symbol id from a table instead of a hash lookup; it covers
/// the byte-level alphabet and the metaspace character.
constexpr char32_t directLookupLimit = 0x3000;

/// A candidate merge in the loop's queue: lowest rank first, then leftmost.
struct Candidate {
    int32_t rank;
    int32_t left;
    // leftId and rightId record the pair as it was queued; stillValid compares them with the live
    // symbols to drop entries that earlier merges made stale.
    int32_t leftId;
    int32_t rightId;
    int32_t merged;
    // Used through std::greater, which turns the standard max-heap into a min-heap. Ties go to the
    // leftmost: (rank 3, left 5) > (rank 3, left 2), so the candidate at 2 pops first.
    bool operator>(const Candidate &other) const {
        return rank != other.rank ? rank > other.rank : left > other.left;
    }
};

} // namespace

BPETokenizer::BPETokenizer(Definition definition, const MergeList &merges)
    : tokens_(std::move(definition.vocab)), bosToken_(std::move(definition.bosToken)),
      eosToken_(std::move(definition.eosToken)), unknownToken_(std::move(definition.unknownToken)),
      fuseUnknownTokens_(definition.fuseUnknownTokens) {
    // Built before the merge texts are interned, so it sees only the vocabulary entries.
    idsToTokens_.build(tokens_);
    merges_.reserve(merges.size());
    std::string joined;
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
        std::string_view a = merges.left(rank), b = merges.right(rank);
        // intern gives a text's existing entry or adds one; merge-only texts end up without an id.
        int32_t left = tokens_.intern(a);
        int32_t right = tokens_.intern(b);
        // The merged text is plain concatenation: "h" + "e" interns "he". The buffer is reused
        // across iterations.
        joined.assign(a).append(b);
        int32_t merged = tokens_.intern(joined);
        // The rank is the merge's index in the list, so a lower rank means an earlier merge.
        merges_.assign(pairKey(left, right), Merge{static_cast<int32_t>(rank), merged});
    }
    // -1 marks a code point that has no single-code-point entry; symbolOf returns it as is.
    singleScalarSymbols_.assign(directLookupLimit, -1);
    for (std::size_t entry = 0; entry < tokens_.size(); ++entry) {
        std::string_view text = tokens_.text(static_cast<int32_t>(entry));
        if (text.empty()) continue;
        std::size_t offset = 0;
        char32_t scalar = Utf8Text::decode(text, offset);
        // Only texts that are exactly one code point qualify. For example, "é" decodes to U+00E9
        // with offset 2, which equals its size.
        if (offset == text.size() && scalar < directLookupLimit)
            singleScalarSymbols_[scalar] = static_cast<int32_t>(entry);
    }

    auto idOf = [this](const std::optional<std::string> &token) -> std::optional<int> {
        if (!token) return std::nullopt;
        int32_t entry = tokens_.find(*token);
        // A text known only from merges has an entry but no id, so it counts as absent.
        if (entry == TokenTable::absent || tokens_.value(entry) == TokenTable::absent) return std::nullopt;
        return tokens_.value(entry);
    };
    // If the unknown token's text is not in the vocabulary, no unknown id is set.
    unknownTokenId_ = idOf(unknownToken_);
    bosTokenId_ = idOf(bosToken_);
    eosTokenId_ = idOf(eosToken_);
}

void BPETokenizer::MergeTable::reserve(std::size_t merges) {
    // Finds the smallest power of two from 16 up that keeps the load at or under two thirds. For
    // 100 merges the capacity becomes 256, since 128 * 2 < 300 but 256 * 2 ≥ 300.
    std::size_t capacity = 16;
    while (capacity * 2 < merges * 3) capacity *= 2;
    // Wipes every slot; the caller must insert its entries again.
    slots_.assign(capacity, Slot{});
    used_ = 0;
    mask_ = capacity - 1;
    shift_ = 64;
    // shift_ = 64 - log2(capacity), so slotOf takes the top bits of the multiplicative hash. For
    // 256 slots, shift_ is 56, giving 8 bits.
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
}

void BPETokenizer::MergeTable::assign(uint64_t key, Merge merge) {
    // At most two thirds full, so that a probe for a missing pair ends soon.
    if ((used_ + 1) * 3 > slots_.size() * 2) {
        std::vector<Slot> old;
        old.swap(slots_);
        // Passing the old size as a merge count doubles the table; 256 old slots become 512. The
        // reinsertions below cannot trigger another growth.
        reserve(std::max<std::size_t>(16, old.size()));
        for (const Slot &slot : old)
            if (slot.key != emptyKey) assign(slot.key, slot.merge);
    }
    std::size_t i = slotOf(key);
    while (slots_[i].key != emptyKey && slots_[i].key != key) i = (i + 1) & mask_;
    // used_ grows only for new keys; overwriting a pair keeps the count.
    if (slots_[i].key == emptyKey) ++used_;
    slots_[i] = Slot{key, merge};
}

int32_t BPETokenizer::symbolOf(std::string_view text) const {
    std::size_t offset = 0;
    char32_t scalar = Utf8Text::decode(text, offset);
    // A single code point below the limit is answered from the table alone, even when that answer
    // is -1.
    if (offset == text.size() && scalar < directLookupLimit) return singleScalarSymbols_[scalar];
    return tokens_.find(text);
}

void BPETokenizer::mergeSymbols(std::vector<Symbol> &symbols) const {
    // Each round takes the lowest-ranked pair present and merges every occurrence of it, left to
    // right, before pairs made by that round are looked at: a pair formed in a round never jumps
    // ahead of the occurrences of the round's own pair, whatever its rank.
    thread_local std::vector<Candidate> queue; // a min-heap
    thread_local std::vector<Candidate> formed;
    queue.clear();
    // Paired with Candidate::operator>, this puts the lowest rank, then the leftmost position, at
    // the heap's front.
    const std::greater<> later;
    auto push = [&](const Candidate &c) {
        queue.push_back(c);
        std::push_heap(queue.begin(), queue.end(), later);
    };
    auto pop = [&] {
        std::pop_heap(queue.begin(), queue.end(), later);
        Candidate c = queue.back();
        queue.pop_back();
        return c;
    };
    // Pairs with a missing (-1) or removed (-2) side never merge. A non-null `into` defers the
    // candidate to the end of the round.
    auto consider = [&](int32_t left, std::vector<Candidate> *into) {
        int32_t right = symbols[left].next;
        if (right < 0) return;
        int32_t a = symbols[left].id, b = symbols[right].id;
        if (a < 0 || b < 0) return;
        const Merge *merge = merges_.find(pairKey(a, b));
        if (!merge) return;
        Candidate candidate{merge->rank, left, a, b, merge->merged};
        if (into) into->push_back(candidate);
        else push(candidate);
    };
    // A candidate is stale once its left symbol has changed or been removed, or its right
    // neighbour is no longer the queued id.
    auto stillValid = [&](const Candidate &c) {
        const Symbol &left = symbols[c.left];
        if (left.id != c.leftId || left.next < 0) return false;
        return symbols[left.next].id == c.rightId;
    };

    // Symbol 0 is the head and never goes away, because a merge always keeps the left index.
    for (int32_t i = 0; i >= 0; i = symbols[i].next) consider(i, nullptr);
    std::size_t live = symbols.size();
    // The loop stops when no ranked pair remains or one symbol is left.
    while (!queue.empty() && live > 1) {
        Candidate best = pop();
        if (!stillValid(best)) continue;
        formed.clear();
        const int32_t rank = best.rank;
        // The left symbol absorbs the right one. The right symbol is only marked removed, and its
        // own links are left as they were. New pairs with both neighbours go to `formed`.
        auto merge = [&](const Candidate &c) {
            Symbol &left = symbols[c.left];
            Symbol &right = symbols[left.next];
            left.id = c.merged;
            left.end = right.end;
            left.next = right.next;
            if (right.next >= 0) symbols[right.next].prev = c.left;
            right.id = -2; // removed
            --live;
            if (left.prev >= 0) consider(left.prev, &formed);
            consider(c.left, &formed);
        };
        merge(best);
        // The heap yields this rank's occurrences left to right. For "aaa" with rank 0 on a+a,
        // position 0 merges into "aa"; the candidate at 1 is then stale, leaving "aa" and "a".
        while (!queue.empty() && queue.front().rank == rank) {
            Candidate next = pop();
            if (stillValid(next)) merge(next);
        }
        // Pairs made this round join the queue only now, so they compete from the next round on.
        for (const Candidate &c : formed) push(c);
    }
}

void BPETokenizer::mergedSymbols(std::string_view text, std::vector<Symbol> &symbols) const {
    thread_local std::vector<std::size_t> boundaries;
    Utf8Text::scalarBoundaries(text, boundaries);
    // The boundaries are read as code point start offsets followed by the end offset, so there is
    // one fewer symbol than entries.
    const std::size_t count = boundaries.size() - 1;
    symbols.clear();
    symbols.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto begin = boundaries[i], end = boundaries[i + 1];
        // Initial links: prev is i-1 (-1 for the first), next is i+1 (-1 for the last), and
        // begin/end are byte offsets into `text`.
        symbols.push_back(Symbol{symbolOf(text.substr(begin, end - begin)), static_cast<int32_t>(i) - 1,
                                 i + 1 < count ? static_cast<int32_t>(i + 1) : -1, static_cast<uint32_t>(begin),
                                 static_cast<uint32_t>(end)});
    }
    // Fewer than two symbols leaves nothing to merge.
    if (count >= 2) mergeSymbols(symbols);
}

std::string BPETokenizer::bpe(std::string_view token) const {
    std::vector<Symbol> symbols;
    mergedSymbols(token, symbols);
    // Zero or one symbol returns the piece unchanged.
    if (symbols.size() < 2) return std::string(token);
    std::string joined;
    for (int32_t i = 0; i >= 0; i = symbols[i].next) {
        if (i != 0) joined.push_back(' ');
        joined.append(token.substr(symbols[i].begin, symbols[i].end - symbols[i].begin));
    }
    return joined;
}

void BPETokenizer::byteFallback(std::string_view piece, std::vector<std::string> &tokens) {
    // The byte-level pattern covers every character, so its matches together are the whole piece:
    // one token per UTF-8 byte, in order.
    char buffer[8];
    for (unsigned char byte : piece) {
        // The buffer fits "<0x", two hex digits, ">" and the terminator (7 bytes). Byte 0xC3 gives
        // "<0xC3>".
        std::snprintf(buffer, sizeof buffer, "<0x%02X>", static_cast<unsigned>(byte));
        tokens.emplace_back(buffer);
    }
}

void BPETokenizer::tokenize(std::string_view text, std::vector<std::string> &tokens) const {
    thread_local std::vector<Symbol> symbols;
    mergedSymbols(text, symbols);

    auto emitWithId = [&](std::string_view part, int32_t id) {
        // A text is emitted whole only when it has a real id other than the unknown token's;
        // otherwise it is spelled out in bytes.
        if (id >= 0 && (!unknownTokenId_ || id != *unknownTokenId_)) tokens.emplace_back(part);
        else byteFallback(part, tokens);
    };
    auto emit = [&](std::string_view part) {
        int32_t entry = tokens_.find(part);
        emitWithId(part, entry == TokenTable::absent ? -1 : tokens_.value(entry));
    };
    // Empty text produces no symbols and no tokens.
    for (int32_t i = symbols.empty() ? -1 : 0; i >= 0; i = symbols[i].next) {
        std::string_view symbol = text.substr(symbols[i].begin, symbols[i].end - symbols[i].begin);
        if (symbol.find(' ') == std::string_view::npos) {
            // A symbol's entry is its id's entry: no second look-up of its text.
            if (symbols[i].id >= 0) emitWithId(symbol, tokens_.value(symbols[i].id));
            else emit(symbol);
            continue;
        }
        // The loop's result is the symbols joined by blanks and cut again at every blank, so a
        // symbol holding a blank gives its blank-free parts.
        std::size_t start = 0;
        // The `<=` lets the part after the last blank be handled; empty parts between adjacent
        // blanks are skipped.
        while (start <= symbol.size()) {
            std::size_t blank = symbol.find(' ', start);
            if (blank == std::string_view::npos) blank = symbol.size();
            if (blank > start) emit(symbol.substr(start, blank - start));
            start = blank + 1;
        }
    }
}

// Texts known only from merges count as unknown; the result is then the unknown id, which may be
// empty.
std::optional<int> BPETokenizer::convertTokenToId(std::string_view token) const {
    int32_t entry = tokens_.find(token);
    if (entry != TokenTable::absent && tokens_.value(entry) != TokenTable::absent) return tokens_.value(entry);
    return unknownTokenId_;
}

std::optional<std::string> BPETokenizer::convertIdToToken(int id) const { return idsToTokens_.text(tokens_, id); }

} // namespace ventrix

namespace ventrix {

std::shared_ptr<BPETokenizer> BPETokenizer::make(const Config &tokenizerConfig, const Config &tokenizerData,
                                                 const std::unordered_map<std::string, int> &addedTokens,
                                                 const TokenizerModelTables *tables) {
    const Config &model = ConfigReader::member(tokenizerData, "model");
    Definition definition;
    MergeList mergesOfConfig;
    // Merges from `tables` take precedence; only without them are the configuration's merges
    // parsed into the local list.
    const MergeList *merges = tables && tables->merges ? &*tables->merges : &mergesOfConfig;
    if (merges == &mergesOfConfig) {
        const auto *elements = ConfigReader::array(ConfigReader::member(model, "merges"));
        if (!elements) throw TokenizerError::invalidTokenizerData("BPETokenizer requires merges");
        mergesOfConfig.reserve(elements->size(), elements->size() * 8);
        std::vector<std::string> parts;
        for (const Config &element : *elements) {
            parts.clear();
            if (auto line = ConfigReader::string(element)) {
                // Cut at every blank; empty parts are kept.
                std::size_t start = 0;
                // "a b" gives "a" and "b", and "a  b" gives "a", "" and "b".
                while (true) {
                    std::size_t blank = line->find(' ', start);
                    parts.push_back(
                        line->substr(start, blank == std::string::npos ? std::string::npos : blank - start));
                    if (blank == std::string::npos) break;
                    start = blank + 1;
                }
            } else if (const auto *strings = ConfigReader::array(element)) {
                // The array form, e.g. ["a","b"]; non-string parts are dropped.
                for (const Config &part : *strings)
                    if (auto text = ConfigReader::string(part)) parts.push_back(*text);
            } else {
                continue; // an element of any other form takes no rank
            }
            // A merge needs two symbols: anything shorter is damaged data, not a rule to guess at.
            if (parts.size() < 2) throw TokenizerError::malformedVocab();
            // Only the first two parts are used. The rank is the order of `add`, so skipped
            // elements shift no rank.
            mergesOfConfig.add(parts[0], parts[1]);
        }
    }

    if (tables && tables->vocabulary) {
        definition.vocab = *tables->vocabulary;
    } else {
        const Config &vocab = ConfigReader::member(model, "vocab");
        if (!ConfigReader::isDictionary(vocab)) throw TokenizerError::missingVocab();
        definition.vocab.reserve(vocab.dictionaryValue()->size(), 0);
        ConfigReader::forEachEntry(vocab, [&](const std::string &text, const Config &value) {
            // Entries whose value is not an integer are skipped.
            if (auto id = ConfigReader::integer(value)) definition.vocab.assign(text, static_cast<int>(*id));
        });
    }
    // Added tokens are applied last, so their ids override the vocabulary's.
    for (const auto &[text, id] : addedTokens) definition.vocab.assign(text, id);

    const Config &unknown = ConfigReader::member(tokenizerConfig, "unkToken");
    // unkToken may be an object with "content" or a plain string; anything else leaves it empty.
    if (auto content = ConfigReader::string(ConfigReader::member(unknown, "content"))) definition.unknownToken = content;
    else definition.unknownToken = ConfigReader::string(unknown);
    definition.eosToken = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "eosToken"));
    definition.bosToken = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "bosToken"));
    // An absent or non-boolean "fuseUnk" counts as false.
    definition.fuseUnknownTokens = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "fuseUnk")) == true;
    // `merges` points at either the tables' list or the local one; both outlive this call.
    return std::make_shared<BPETokenizer>(std::move(definition), *merges);
}

} // namespace ventrix
