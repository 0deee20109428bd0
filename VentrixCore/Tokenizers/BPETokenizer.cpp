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
    int32_t leftId;
    int32_t rightId;
    int32_t merged;
    bool operator>(const Candidate &other) const {
        return rank != other.rank ? rank > other.rank : left > other.left;
    }
};

} // namespace

BPETokenizer::BPETokenizer(const Definition &definition)
    : bosToken_(definition.bosToken), eosToken_(definition.eosToken), unknownToken_(definition.unknownToken),
      fuseUnknownTokens_(definition.fuseUnknownTokens) {
    tokensToIds_.reserve(definition.vocab.size());
    for (const auto &[text, id] : definition.vocab) tokensToIds_[text] = id;
    idsToTokens_.build(tokensToIds_);

    singleScalarSymbols_.assign(directLookupLimit, -1);
    auto intern = [this](const std::string &text) -> int32_t {
        auto [it, inserted] = symbolIds_.try_emplace(text, static_cast<int32_t>(symbolIds_.size()));
        if (inserted) {
            std::size_t offset = 0;
            if (!text.empty()) {
                char32_t scalar = Utf8Text::decode(text, offset);
                if (offset == text.size() && scalar < directLookupLimit) singleScalarSymbols_[scalar] = it->second;
            }
        }
        return it->second;
    };
    std::unordered_map<uint64_t, Merge> merges;
    merges.reserve(definition.merges.size());
    int32_t rank = 0;
    for (const auto &[a, b] : definition.merges) {
        int32_t left = intern(a);
        int32_t right = intern(b);
        int32_t merged = intern(a + b);
        // A pair listed twice takes its later rank.
        merges[pairKey(left, right)] = Merge{rank, merged};
        ++rank;
    }
    merges_.build(std::vector<std::pair<uint64_t, Merge>>(merges.begin(), merges.end()));
    // Every token is a symbol too, so that the loop's results are looked up by number.
    for (const auto &[text, id] : tokensToIds_) intern(text);
    symbolTokenIds_.assign(symbolIds_.size(), -1);
    for (const auto &[text, symbol] : symbolIds_) {
        auto it = tokensToIds_.find(text);
        if (it != tokensToIds_.end()) symbolTokenIds_[static_cast<std::size_t>(symbol)] = it->second;
    }

    auto idOf = [this](const std::optional<std::string> &token) -> std::optional<int> {
        if (!token) return std::nullopt;
        auto it = tokensToIds_.find(*token);
        if (it == tokensToIds_.end()) return std::nullopt;
        return it->second;
    };
    unknownTokenId_ = idOf(unknownToken_);
    bosTokenId_ = idOf(bosToken_);
    eosTokenId_ = idOf(eosToken_);
}

void BPETokenizer::MergeTable::build(const std::vector<std::pair<uint64_t, Merge>> &entries) {
    std::size_t capacity = 16;
    while (capacity < entries.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const auto &[key, merge] : entries) {
        std::size_t i = slotOf(key);
        while (slots_[i].key != emptyKey) i = (i + 1) & mask_;
        slots_[i] = Slot{key, merge};
    }
}

int32_t BPETokenizer::internedId(std::string_view symbol) const {
    std::size_t offset = 0;
    char32_t scalar = Utf8Text::decode(symbol, offset);
    if (offset == symbol.size() && scalar < directLookupLimit) return singleScalarSymbols_[scalar];
    auto it = symbolIds_.find(symbol);
    return it == symbolIds_.end() ? -1 : it->second;
}

void BPETokenizer::mergeSymbols(std::string_view text, std::vector<Symbol> &symbols) const {
    // Each round takes the lowest-ranked pair present and merges every occurrence of it, left to
    // right, before pairs made by that round are looked at: a pair formed in a round never jumps
    // ahead of the occurrences of the round's own pair, whatever its rank.
    thread_local std::vector<Candidate> queue; // a min-heap
    thread_local std::vector<Candidate> formed;
    queue.clear();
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
    auto stillValid = [&](const Candidate &c) {
        const Symbol &left = symbols[c.left];
        if (left.id != c.leftId || left.next < 0) return false;
        return symbols[left.next].id == c.rightId;
    };

    for (int32_t i = 0; i >= 0; i = symbols[i].next) consider(i, nullptr);
    std::size_t live = symbols.size();
    while (!queue.empty() && live > 1) {
        Candidate best = pop();
        if (!stillValid(best)) continue;
        formed.clear();
        const int32_t rank = best.rank;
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
        while (!queue.empty() && queue.front().rank == rank) {
            Candidate next = pop();
            if (stillValid(next)) merge(next);
        }
        for (const Candidate &c : formed) push(c);
    }
    (void)text;
}

std::string BPETokenizer::bpe(std::string_view token) const {
    std::vector<std::size_t> boundaries;
    Utf8Text::scalarBoundaries(token, boundaries);
    std::vector<Symbol> symbols;
    const std::size_t count = boundaries.size() - 1;
    if (count < 2) return std::string(token);
    symbols.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto begin = boundaries[i], end = boundaries[i + 1];
        symbols.push_back(Symbol{internedId(token.substr(begin, end - begin)), static_cast<int32_t>(i) - 1,
                                 i + 1 < count ? static_cast<int32_t>(i + 1) : -1, static_cast<uint32_t>(begin),
                                 static_cast<uint32_t>(end)});
    }
    mergeSymbols(token, symbols);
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
        std::snprintf(buffer, sizeof buffer, "<0x%02X>", static_cast<unsigned>(byte));
        tokens.emplace_back(buffer);
    }
}

void BPETokenizer::tokenize(std::string_view text, std::vector<std::string> &tokens) const {
    thread_local std::vector<std::size_t> boundaries;
    thread_local std::vector<Symbol> symbols;
    Utf8Text::scalarBoundaries(text, boundaries);
    const std::size_t count = boundaries.size() - 1;
    symbols.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto begin = boundaries[i], end = boundaries[i + 1];
        symbols.push_back(Symbol{internedId(text.substr(begin, end - begin)), static_cast<int32_t>(i) - 1,
                                 i + 1 < count ? static_cast<int32_t>(i + 1) : -1, static_cast<uint32_t>(begin),
                                 static_cast<uint32_t>(end)});
    }
    if (count >= 2) mergeSymbols(text, symbols);

    auto emitWithId = [&](std::string_view part, int32_t id) {
        if (id >= 0 && (!unknownTokenId_ || id != *unknownTokenId_)) tokens.emplace_back(part);
        else byteFallback(part, tokens);
    };
    auto emit = [&](std::string_view part) {
        auto it = tokensToIds_.find(part);
        emitWithId(part, it == tokensToIds_.end() ? -1 : it->second);
    };
    for (int32_t i = count ? 0 : -1; i >= 0; i = symbols[i].next) {
        std::string_view symbol = text.substr(symbols[i].begin, symbols[i].end - symbols[i].begin);
        if (symbols[i].id >= 0 && symbol.find(' ') == std::string_view::npos) {
            // Every token is interned, so a symbol's vocabulary id is known without hashing text.
            emitWithId(symbol, symbolTokenIds_[static_cast<std::size_t>(symbols[i].id)]);
            continue;
        }
        // The loop's result is the symbols joined by blanks and cut again at every blank, so a
        // symbol holding a blank gives its blank-free parts.
        if (symbol.find(' ') == std::string_view::npos) {
            emit(symbol);
            continue;
        }
        std::size_t start = 0;
        while (start <= symbol.size()) {
            std::size_t blank = symbol.find(' ', start);
            if (blank == std::string_view::npos) blank = symbol.size();
            if (blank > start) emit(symbol.substr(start, blank - start));
            start = blank + 1;
        }
    }
}

std::optional<int> BPETokenizer::convertTokenToId(std::string_view token) const {
    auto it = tokensToIds_.find(token);
    if (it != tokensToIds_.end()) return it->second;
    return unknownTokenId_;
}

std::optional<std::string> BPETokenizer::convertIdToToken(int id) const {
    return idsToTokens_[id];
}

} // namespace ventrix

namespace ventrix {

std::shared_ptr<BPETokenizer> BPETokenizer::make(const Config &tokenizerConfig, const Config &tokenizerData,
                                                 const std::unordered_map<std::string, int> &addedTokens) {
    const Config &model = ConfigReader::member(tokenizerData, "model");
    const auto *merges = ConfigReader::array(ConfigReader::member(model, "merges"));
    if (!merges) throw TokenizerError::invalidTokenizerData("BPETokenizer requires merges");

    Definition definition;
    definition.merges.reserve(merges->size());
    for (const Config &element : *merges) {
        std::vector<std::string> parts;
        if (auto line = ConfigReader::string(element)) {
            // Cut at every blank; empty parts are kept.
            std::size_t start = 0;
            while (true) {
                std::size_t blank = line->find(' ', start);
                parts.push_back(line->substr(start, blank == std::string::npos ? std::string::npos : blank - start));
                if (blank == std::string::npos) break;
                start = blank + 1;
            }
        } else if (const auto *elements = ConfigReader::array(element)) {
            for (const Config &part : *elements)
                if (auto text = ConfigReader::string(part)) parts.push_back(*text);
        } else {
            continue; // an element of any other form takes no rank
        }
        // A merge needs two symbols: anything shorter is damaged data, not a rule to guess at.
        if (parts.size() < 2) throw TokenizerError::malformedVocab();
        definition.merges.emplace_back(std::move(parts[0]), std::move(parts[1]));
    }

    const Config &vocab = ConfigReader::member(model, "vocab");
    if (!ConfigReader::isDictionary(vocab)) throw TokenizerError::missingVocab();
    std::unordered_map<std::string, int> entries;
    ConfigReader::forEachEntry(vocab, [&](const std::string &text, const Config &value) {
        if (auto id = ConfigReader::integer(value)) entries[text] = static_cast<int>(*id);
    });
    for (const auto &[text, id] : addedTokens) entries[text] = id;
    definition.vocab.assign(entries.begin(), entries.end());

    const Config &unknown = ConfigReader::member(tokenizerConfig, "unkToken");
    if (auto content = ConfigReader::string(ConfigReader::member(unknown, "content"))) definition.unknownToken = content;
    else definition.unknownToken = ConfigReader::string(unknown);
    definition.eosToken = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "eosToken"));
    definition.bosToken = ConfigReader::tokenTextOfEntry(ConfigReader::member(tokenizerConfig, "bosToken"));
    definition.fuseUnknownTokens = ConfigReader::boolean(ConfigReader::member(tokenizerConfig, "fuseUnk")) == true;
    return std::make_shared<BPETokenizer>(definition);
}

} // namespace ventrix
